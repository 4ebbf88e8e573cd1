// The About box, the serial port settings dialog and the open-file filter.
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "comm/comm_config.h"
#include "ui/qt/about_box.h"
#include "ui/qt/dialog_units.h"
#include "ui/qt/file_filter.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/serial_fields.h"
#include "ui/texts.h"
#include "window_fixture.h"

namespace {

using namespace commconfig;

// Runs `act` on the modal dialog that the next call opens.
void OnNextModal(std::function<void(QDialog&)> act) {
  // The zero-delay timer fires only once the modal dialog's own event loop is running, because the
  // call that opens it blocks until it closes. So this must be called before the action that opens
  // the dialog, and the queued callback is what drives it.
  QTimer::singleShot(0, [act = std::move(act)] {
    // Whatever modal widget is on top is taken; if it is not a QDialog, or there is none, the
    // assertion fails and the callback ends without acting.
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    act(*dialog);
    // Closes a dialog that `act` left open, so the blocking open call returns instead of hanging
    // the test.
    if (dialog->isVisible()) dialog->reject();
  });
}

class Dialogs : public WindowFixture {};

TEST_F(Dialogs, AboutBoxShowsTheVersionLineAndTheHelpText) {
  Open();
  QString caption, version, help;
  bool hasIcon = false;
  OnNextModal([&](QDialog& box) {
    caption = box.windowTitle();
    // Controls are found by an object name that is their numeric id written in decimal.
    version = box.findChild<QLineEdit*>(QString::number(kIdAboutVersion))->text();
    help = box.findChild<QPlainTextEdit*>(QString::number(kIdAboutHelp))->toPlainText();
    // The icon counts as shown when any label in the box carries a non-null pixmap.
    for (auto* label : box.findChildren<QLabel*>()) hasIcon = hasIcon || !label->pixmap().isNull();
    // The screenshot goes into the test framework's temporary folder; a failed save fails the
    // test.
    EXPECT_TRUE(box.grab().save(QString::fromStdString(::testing::TempDir() + "about-box.png")));
    // Clicking the push button named "1" closes the box, so the trigger below returns.
    box.findChild<QPushButton*>("1")->click();
  });
  // The menu action opens the box modally inside this call, and the queued callback fills the
  // captured values before it returns.
  view.MenuItem(kMenuAbout)->trigger();
  EXPECT_EQ(caption, "About Download");
  EXPECT_EQ(version, "Firmware Downloader Version " + ToQString(GetVersionText()));
  EXPECT_EQ(help, WithLineFeeds(AboutHelpText()));
  // Also pins the exact start of the help text, including its blank line and the two-space indent.
  EXPECT_TRUE(help.startsWith("Command Line options:\n\n  -port:COM3\n"));
  EXPECT_TRUE(hasIcon);
}

// Also run with QT_SCALE_FACTOR=2 on a screen 1280 pixels wide (see CMakeLists.txt).
TEST_F(Dialogs, AboutBoxFitsTheScreen) {
  Open();
  QRect frame, available, screen;
  QSize size, wanted;
  qreal ratio = 0;
  bool controlsInside = true;
  int helpWidth = 0;
  OnNextModal([&](QDialog& box) {
    // At QT_SCALE_FACTOR=2 the ratio is 2, and the screenshot is named about-box-2x.png.
    ratio = box.devicePixelRatio();
    frame = box.frameGeometry();
    size = box.size();
    available = box.screen()->availableGeometry();
    screen = box.screen()->geometry();
    // The 371 by 191 dialog-unit size, converted to pixels with the box's own font.
    wanted = DialogUnits(box.font()).Size(371, 191);
    // Only direct children are checked; widgets nested inside them are covered by their parent's
    // rectangle.
    for (auto* child : box.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      controlsInside = controlsInside && box.rect().contains(child->geometry());
    }
    auto* help = box.findChild<QPlainTextEdit*>(QString::number(kIdAboutHelp));
    helpWidth = help->width();
    // The help box scrolls sideways when it is narrowed rather than widening the dialog.
    EXPECT_EQ(help->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    const std::string file = "about-box-" + std::to_string(int(ratio)) + "x.png";
    EXPECT_TRUE(box.grab().save(QString::fromStdString(::testing::TempDir() + file)));
  });
  view.MenuItem(kMenuAbout)->trigger();
  std::printf("about box: %dx%d at scale %g on a screen of %dx%d\n", size.width(), size.height(), ratio,
              screen.width(), screen.height());
  // The frame geometry includes the window frame, so the whole window must lie in the area the
  // screen leaves free.
  EXPECT_TRUE(available.contains(frame)) << frame.width() << "x" << frame.height() << " on " << available.width()
                                         << "x" << available.height();
  EXPECT_LE(frame.width() * ratio, screen.width() * ratio);
  EXPECT_TRUE(controlsInside);
  // The help box must take more than half the dialog's width even after any shrinking.
  EXPECT_GT(helpWidth, size.width() / 2);
  // Where the template's size fits, it is kept.
  if (wanted.width() <= available.width() && wanted.height() <= available.height()) {
    EXPECT_EQ(size, wanted);
  }
}

TEST_F(Dialogs, SerialSettingsDialogEditsTheRecordOrLeavesItWhenCancelled) {
  Open();
  // The untouched defaults are kept for the restore-defaults step at the end.
  const CommConfigBytes before = DefaultCommConfig();
  CommConfigBytes record = before;
  OnNextModal([](QDialog& box) {
    EXPECT_EQ(box.windowTitle(), "COM7 Port Settings");
    EXPECT_TRUE(box.grab().save(QString::fromStdString(::testing::TempDir() + "serial-settings.png")));
    // The default record starts at 9600.
    EXPECT_EQ(box.findChild<QComboBox*>("baud")->currentText(), "9600");
    // The baud box is editable, so a rate typed as text is accepted.
    box.findChild<QComboBox*>("baud")->setEditText("115200");
    box.findChild<QComboBox*>("dataBits")->setCurrentText("7");
    box.findChild<QComboBox*>("parity")->setCurrentText("Even");
    box.findChild<QComboBox*>("stopBits")->setCurrentText("2");
    box.findChild<QComboBox*>("flow")->setCurrentText("Hardware");
    // Ok makes CommConfigDialog return true and write the chosen fields into `record`.
    box.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  ASSERT_TRUE(dialog->CommConfigDialog(u"COM7", record));
  EXPECT_EQ(ReadSerialFields(record), (SerialFields{115200, 7, 2, 2, FlowControl::Hardware}));

  // A snapshot of the record, used to show that Cancel leaves every byte as it was.
  const CommConfigBytes chosen = record;
  OnNextModal([](QDialog& box) {
    box.findChild<QComboBox*>("parity")->setCurrentText("Odd");
    box.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
  });
  // Even though parity was changed in the box, Cancel returns false and writes nothing.
  EXPECT_FALSE(dialog->CommConfigDialog(u"COM7", record));
  EXPECT_EQ(record, chosen);

  OnNextModal([](QDialog& box) {
    // Restore Defaults followed by Ok brings back the default serial fields; only those fields are
    // compared, not the whole record.
    box.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::RestoreDefaults)->click();
    box.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  ASSERT_TRUE(dialog->CommConfigDialog(u"COM7", record));
  EXPECT_EQ(ReadSerialFields(record), ReadSerialFields(before));
}

TEST_F(Dialogs, SelectFileOffersBootFilesFromTheStoredFolderAndShowsTheChoice) {
  // The file dialog keeps its history in the user's configuration.
  ScopedEnv configuration("XDG_CONFIG_HOME", data / "config");
  // The fixture's data folder joined with "fw" yields a std::string path here.
  const std::string folder = data / "fw";
  std::filesystem::create_directory(folder);
  // Only new.cbt is created; the stored old.bot does not exist, and only its folder matters for
  // where the dialog opens.
  WriteFileBytes(folder + "/new.cbt", "x");
  Open([&](SettingsStore& s) { s.SetFilePath(FromUtf8(folder + "/old.bot")); });

  QStringList filters;
  QString shownFolder;
  OnNextModal([&](QDialog& box) {
    // A reference dynamic_cast throws, rather than returning null, if the modal is not a file
    // dialog.
    auto& files = dynamic_cast<QFileDialog&>(box);
    filters = files.nameFilters();
    shownFolder = files.directory().absolutePath();
    files.selectFile(QString::fromStdString(folder + "/new.cbt"));
    box.accept();  // the file dialog's own accept, through its public base
  });
  // The click runs the select handler, which opens the file dialog modally inside this call.
  QTest::mouseClick(Control<QPushButton>(kIdSelectFile), Qt::LeftButton);
  // The file dialog shows the name with its runs of spaces collapsed.
  EXPECT_EQ(filters.join(";;").toStdString(), "Boot files (*.bot *.cbt *.cbf *.cbl)");
  EXPECT_EQ(shownFolder.toStdString(), folder);
  const Text chosen = FromUtf8(folder + "/new.cbt");
  EXPECT_EQ(view.GetControlText(kIdFilePath), chosen);
  EXPECT_EQ(dialog->settings.GetFilePath(), chosen);
  EXPECT_EQ(Status(), u"Download File: " + chosen);

  // Cancelled, nothing changes but the cleared status.
  OnNextModal([](QDialog& box) { box.reject(); });
  QTest::mouseClick(Control<QPushButton>(kIdSelectFile), Qt::LeftButton);
  EXPECT_EQ(view.GetControlText(kIdFilePath), chosen);
  EXPECT_EQ(Status(), u"");
}

TEST(SerialFields, FlowControlSetsTheFlagsAndCharactersItNeeds) {
  const struct {
    FlowControl flow;
    uint32_t setFlags;
    uint32_t clearFlags;
    uint32_t dtr, rts;
    uint32_t xonChar, xoffChar;
  } rows[] = {
      {FlowControl::XonXoff, fOutX | fInX, fOutxCtsFlow | fOutxDsrFlow, kControlOn, kControlOn, 0x11, 0x13},
      {FlowControl::Hardware, fOutxCtsFlow | fOutxDsrFlow, fOutX | fInX, kControlHandshake, kControlHandshake, 0, 0},
      {FlowControl::None, 0, fOutX | fInX | fOutxCtsFlow | fOutxDsrFlow, kControlOn, kControlOn, 0, 0},
  };
  // Every target mode is written over every starting mode, nine pairs in all, so flags left by the
  // previous mode must be cleared.
  for (const auto& row : rows) {
    for (FlowControl from : {FlowControl::XonXoff, FlowControl::Hardware, FlowControl::None}) {
      CommConfigBytes record = DefaultCommConfig();
      // The first write sets the flags and characters of the starting mode.
      WriteSerialFields({19200, 8, 0, 0, from}, record);
      // Every field differs from the first write, so each one must be overwritten.
      const SerialFields fields{57600, 6, 3, 1, row.flow};
      WriteSerialFields(fields, record);
      // Combines both enum values into one number for failure messages, with the target's value in
      // the tens place.
      const int name = static_cast<int>(row.flow) * 10 + static_cast<int>(from);
      EXPECT_EQ(ReadSerialFields(record), fields) << name;
      EXPECT_EQ(Flags(record) & row.setFlags, row.setFlags) << name;
      EXPECT_EQ(Flags(record) & row.clearFlags, 0u) << name;
      EXPECT_EQ(DtrControl(record), row.dtr) << name;
      EXPECT_EQ(RtsControl(record), row.rts) << name;
      // Only XonXoff leaves flow characters set; the other modes leave both at zero.
      EXPECT_EQ(Get(record, kXonChar), row.xonChar) << name;
      EXPECT_EQ(Get(record, kXoffChar), row.xoffChar) << name;
      // Whatever the mode, the binary flag stays set and the size field stays the record's size.
      EXPECT_TRUE(HasFlag(record, fBinary)) << name;
      EXPECT_EQ(Get(record, kSize), kCommConfigSize) << name;
    }
  }
}

TEST(FileFilter, WindowsPairsBecomeQtFilters) {
  const struct {
    const char16_t* windows;
    const char16_t* qt;
  } rows[] = {
      {kBootFileFilter, u"Boot files    (*.bot *.cbt *.cbf *.cbl)"},
      {u"All files (*.*)|*.*|Logs|*.log; *.txt||", u"All files (*.*);;Logs (*.log *.txt)"},
      {u"Images|*.bin", u"Images (*.bin)"},
      {u"Broken||", u""},
      {u"", u""},
  };
  // The Windows string holds description|pattern pairs. Per the rows: "; " between patterns
  // becomes a space, "(pattern)" is appended only when the description lacks it, pairs are joined
  // with ";;", and "||" ends the list. So "Logs|*.log; *.txt||" gives "Logs (*.log *.txt)", while
  // a description with no pattern, or an empty string, gives "".
  for (const auto& row : rows) EXPECT_EQ(QtFileFilter(row.windows), row.qt) << ToUtf8(row.windows);
}

}  // namespace
