// The window against the simulated printer on a pty linked as COM7: the information query
// and a download clicked in the window, and the program started with a display.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <sstream>

#include "common/clock.h"
#include "comm/io_comm.h"
#include "printer_sim.h"
#include "protocol/protocol_texts.h"
#include "support/child_process.h"
#include "ui/texts.h"
#include "window_fixture.h"

namespace {

using namespace std::chrono_literals;

class WindowWithPrinter : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ResetTransferRecovery();
    printer.StartPty(data.path(), 7);
    directory.spooler = {u"LPT1:", u"COM7:"};
  }
  // Picks COM7: in the selector as a user does.
  void ChooseCom7() {
    auto* combo = Control<QComboBox>(kIdPortCombo);
    combo->setFocus();
    while (combo->currentText() != "COM7:" && combo->currentIndex() + 1 < combo->count()) {
      QTest::keyClick(combo, Qt::Key_Down);
    }
    ASSERT_EQ(dialog->settings.GetPortName(), u"COM7:");
  }

  // Opens the window on COM7: with a boot file of `size` bytes in the path field.
  std::string PrepareDownload(size_t size) {
    std::string image(size, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + i / 251);
    WriteFileBytes(data / "image.bot", image);
    Open([](SettingsStore& s) {
      s.SetSpeedIndex(0);
      s.SetXonXoff(1);  // a pty has no modem lines for the hardware handshake
    });
    ChooseCom7();
    Control<QLineEdit>(kIdFilePath)->setText(QString::fromStdString(data / "image.bot"));
    return image;
  }

  sim::PrinterSim printer;
};

TEST_F(WindowWithPrinter, GetPrinterInformationShowsTheThreeTexts) {
  Open();
  ChooseCom7();
  QTest::mouseClick(Control<QPushButton>(kIdGetInfo), Qt::LeftButton);
  EXPECT_EQ(Control<QLineEdit>(kIdBootLoaderRev)->text(), "2.05");
  EXPECT_EQ(Control<QLineEdit>(kIdFirmwareRev)->text(), "2.17");
  EXPECT_EQ(Control<QLineEdit>(kIdFlashId)->text(), "28F160");
  EXPECT_EQ(Status(), kTextInformationRead);
  EXPECT_TRUE(boxes.empty()) << ToUtf8(boxes.empty() ? Text() : boxes[0].text);
  EXPECT_EQ(printer.Report().boot_loader_rev_queries, 1);
}

TEST_F(WindowWithPrinter, ClicksDuringADownloadAreHandledBetweenBlocks) {
  RecordingClock clock;
  ScopedClock pausesRecorded(clock);
  const std::string image = PrepareDownload(200000);

  // Runs at the first handling of waiting events, after the first block went out.
  int32_t busyWhenClicked = 0;
  QTimer::singleShot(0, [&] {
    busyWhenClicked = dialog->Busy;
    QTest::mouseClick(Control<QPushButton>(kIdDownloadNow), Qt::LeftButton);
    QTest::mouseClick(Control<QPushButton>(kIdAbort), Qt::LeftButton);
  });
  QTest::mouseClick(Control<QPushButton>(kIdDownloadNow), Qt::LeftButton);

  EXPECT_EQ(busyWhenClicked, 1);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, kBusyText);
  EXPECT_EQ(boxes[1].text, kTextAborted);
  EXPECT_EQ(Status(), kTextAborted);
  EXPECT_EQ(dialog->Busy, 0);
  // The block in flight went out, and nothing after it.
  ASSERT_TRUE(printer.WaitForImage(10s));
  EXPECT_GT(printer.Report().images.back().length, 0u);
  EXPECT_LT(printer.Report().images.back().length, image.size());
}

TEST_F(WindowWithPrinter, EnterAndEscDuringADownloadAreRefusedAsClosingIs) {
  RecordingClock clock;
  ScopedClock pausesRecorded(clock);
  const std::string image = PrepareDownload(200000);
  DownloadWindow& window = view.Window();
  auto* path = Control<QLineEdit>(kIdFilePath);

  // Runs at the first handling of waiting events, after the first block went out.
  int32_t busyWhenPressed = 0;
  bool openAfterKeys = false;
  QTimer::singleShot(0, [&] {
    busyWhenPressed = dialog->Busy;
    path->setFocus();
    QTest::keyClick(path, Qt::Key_Return);
    QTest::keyClick(path, Qt::Key_Escape);
    QTest::keyClick(&window, Qt::Key_Escape);
    openAfterKeys = window.isVisible();
    QTest::mouseClick(Control<QPushButton>(kIdAbort), Qt::LeftButton);
  });
  QTest::mouseClick(Control<QPushButton>(kIdDownloadNow), Qt::LeftButton);

  EXPECT_EQ(busyWhenPressed, 1);
  EXPECT_TRUE(openAfterKeys);
  EXPECT_TRUE(window.isVisible());
  ASSERT_EQ(boxes.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(boxes[i].text, kBusyText) << i;
  EXPECT_EQ(boxes[3].text, kTextAborted);
  EXPECT_EQ(dialog->Busy, 0);
  ASSERT_TRUE(printer.WaitForImage(10s));
  EXPECT_LT(printer.Report().images.back().length, image.size());

  // Idle again, Esc ends the window as before.
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(boxes.size(), 4u);
}

TEST_F(WindowWithPrinter, ProgramWithADisplayRunsTheSecondPassInTheWindowAndEnds) {
  const std::map<std::string, std::string> env = {{"PROGRAMDATA", data.path()},
                                                  {"CUPS_SERVER", data.path() + "/no-scheduler.sock"},
                                                  {"DISPLAY", ":99"},
                                                  {"QT_QPA_PLATFORM", "offscreen"}};
  const RunResult windowed =
      RunProgram({FWDL_DOWNLOAD_BINARY, "-port:COM7", "-sa", "-verify:2.18", "-exit"}, env, 60s);
  EXPECT_EQ(windowed.status, 1) << windowed.err;
  EXPECT_EQ(printer.Report().revision_queries, 1);

  const RunResult headless =
      RunProgram({FWDL_DOWNLOAD_BINARY, "--headless", "-port:COM7", "-sa", "-verify:2.18", "-exit"}, env, 60s);
  EXPECT_EQ(headless.status, 1) << headless.err;
  EXPECT_EQ(printer.Report().revision_queries, 2);
  // Headless, the status texts go to the terminal; with a window they went into it.
  ASSERT_FALSE(headless.err.empty());
  std::istringstream lines(headless.err);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(windowed.err.find(line), std::string::npos) << line;
  }
}

// The program loads its window from the module beside it; the dialog logic there is the
// program's own, so a download started by the second pass reaches the printer, and the status
// texts went into the window, not to the terminal.
TEST_F(WindowWithPrinter, ProgramWithItsWindowModuleFlashesFromTheWindow) {
  const std::string image(30000, 'f');
  WriteFileBytes(data / "image.bot", image);
  {
    SettingsStore stored;
    stored.SetSpeedIndex(0);
    stored.SetXonXoff(1);
    ASSERT_TRUE(stored.Save(kSettingsFileName));
  }
  TempDir loader;
  const std::map<std::string, std::string> env = {{"PROGRAMDATA", data.path()},
                                                  {"CUPS_SERVER", data.path() + "/no-scheduler.sock"},
                                                  {"DISPLAY", ":99"},
                                                  {"QT_QPA_PLATFORM", "offscreen"},
                                                  {"LD_DEBUG", "files"},
                                                  {"LD_DEBUG_OUTPUT", loader / "files"}};
  const RunResult r = RunProgram(
      {FWDL_DOWNLOAD_BINARY, "-port:COM7", "-readfile:" + data / "image.bot", "-sa", "-flash", "-exit"}, env, 60s);
  EXPECT_EQ(r.status, 0) << r.err;
  // Headless, the status texts and the closing message would be on the terminal.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find("download: "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Flash Update"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Exiting"), std::string::npos) << r.err;
  ASSERT_TRUE(printer.WaitForImage(10s));
  EXPECT_EQ(printer.Report().images.back().sha256_hex, sim::Sha256Hex(image));

  std::string mapped;
  for (const auto& entry : std::filesystem::directory_iterator(loader.path())) mapped += ReadFileBytes(entry.path());
  EXPECT_NE(mapped.find("download-window.so"), std::string::npos) << mapped;
  EXPECT_NE(mapped.find("libQt6Widgets"), std::string::npos) << mapped;
}

}  // namespace
