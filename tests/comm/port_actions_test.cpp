/*
 * Drives the port actions (reset, port setup, handshake, read file) against a CDownloadDlg whose
 * port names resolve through symlinks in a scratch DosDevices folder. Real pseudo-terminals or a
 * loopback TCP listener take the printer's place. A RecordingClock installed for each test records
 * every pause the actions take, and FakeView collects the message boxes and repaints they cause.
 * Each test checks the return value, the bytes the printer got, whether the port was left closed,
 * the pauses and the messages shown.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "app/port_actions.h"
#include "comm/comm_config.h"
#include "comm/fake_port_device.h"
#include "comm/pty_pair.h"
#include "comm/tcp_peer.h"
#include "common/clock.h"
#include "common/diagnostics.h"
#include "support/fake_view.h"
#include "support/temp_dir.h"
#include "ui/download_dlg.h"
#include "ui/message_channel.h"

namespace {

constexpr char16_t kRequestFailed[] =
    u"Closing communications Port due to an Error. Communications request Failed.";
constexpr char16_t kSerialOnly[] = u"Setup is only done on standard serial ports.";
// Fourteen bytes; the network test reads exactly this many, and the serial test's larger request
// shows that nothing follows them.
const std::string kResetBytes("\x1b\x79\x02\x1b\x79\x08\x1b\x7e\x7e\x01\x1b\x7e\x78\xff", 14);

class PortActions : public ::testing::Test {
 protected:
  // clock is declared before useClock, so it exists when useClock binds to it; the DosDevices
  // folder is made before the dialog is built, and the lock folder is handed to the port
  // afterwards.
  PortActions() : useClock(clock) {
    QuietMode = 0;
    ConfigFailureTolerated = true;
    std::filesystem::create_directories(data.DosDevices());
    dialog = std::make_unique<CDownloadDlg>(kSettingsFileName, view, nullptr, nullptr);
    std::filesystem::create_directories(data / "lock");
    port().LockFolder = data / "lock";
  }
  // Links a DosDevices entry to a device path; the tests pin lowercase entries, name the port in
  // uppercase, and the action still reaches the target.
  void Pin(const std::string& entry, const std::string& target) {
    std::filesystem::create_symlink(target, data.DosDevices() + "/" + entry);
  }
  IOComm& port() { return dialog->port; }

  ScopedProgramData data;
  RecordingClock clock;
  ScopedClock useClock;
  FakeView view;
  std::unique_ptr<CDownloadDlg> dialog;
};

TEST_F(PortActions, ResetSendsTheSequenceClosesAndPauses) {
  PtyPair printer;
  Pin("com1", printer.slavePath());
  dialog->settings.SetPortName(u"COM1");
  EXPECT_EQ(ResetPrinterAction(*dialog), 1);
  // Asking for up to 100 bytes with a 200 ms idle limit shows the 14 reset bytes arrive and
  // nothing after them.
  EXPECT_EQ(printer.Receive(100, 200), kResetBytes);
  EXPECT_FALSE(port().IsOpen());
  // The only pause is 1000 ms, taken after the sequence was sent.
  EXPECT_EQ(clock.sleeps, std::vector<uint32_t>{1000});
  EXPECT_TRUE(view.boxes.empty());
}

TEST_F(PortActions, ResetOnANetworkPortWaitsForTheLastBytesBeforeClosing) {
  LoopbackPeer printer;
  dialog->settings.SetPortName(printer.Endpoint());
  EXPECT_EQ(ResetPrinterAction(*dialog), 1);
  // The connection is accepted only after the action has returned, so the listen backlog held it
  // while the action ran.
  ASSERT_TRUE(printer.Accept());
  EXPECT_EQ(printer.Receive(14), kResetBytes);
  EXPECT_TRUE(printer.PeerClosed());
  // 700 ms before closing lets the last bytes leave, then the same 1000 ms pause as on a serial
  // port.
  EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{700, 1000}));
}

TEST_F(PortActions, NoPortNamed) {
  const struct {
    int (*action)(CDownloadDlg&);
    const char16_t* text;
  } rows[] = {
      {[](CDownloadDlg& d) { return ResetPrinterAction(d); },
       u"I/O Port not specified, or I/O Port not specified before Reset printer request."},
      {[](CDownloadDlg& d) { return PortSetupAction(d, u"baud=9600 parity=N data=8 stop=1"); },
       u"I/O Port not specified, or I/O Port not specified before port setup request."},
      {[](CDownloadDlg& d) { return HandshakeAction(d, u"xon"); },
       u"I/O Port not specified, or I/O Port not specified before handshaking setup request."},
  };
  // An empty name makes each action fail before anything is opened, so no pause is ever recorded.
  dialog->settings.SetPortName(u"");
  for (const auto& row : rows) {
    view.boxes.clear();
    EXPECT_EQ(row.action(*dialog), 0);
    EXPECT_EQ(view.BoxTexts(), std::vector<Text>{row.text});
    EXPECT_EQ(view.boxes[0].caption, u"Message");
  }
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(PortActions, PortThatDoesNotOpenOrTakeTheSequence) {
  WriteFileBytes(data.DosDevices() + "/notadevice", "x");
  // A regular file pinned as COM9 is not a device, so none of the three actions gets its request
  // done and each reports the same failure.
  Pin("com9", data.DosDevices() + "/notadevice");
  dialog->settings.SetPortName(u"COM9");
  EXPECT_EQ(ResetPrinterAction(*dialog), 0);
  EXPECT_EQ(PortSetupAction(*dialog, u"baud=9600"), 0);
  EXPECT_EQ(HandshakeAction(*dialog, u"xon"), 0);
  EXPECT_EQ(view.BoxTexts(), std::vector<Text>(3, kRequestFailed));

  // A device that takes nothing: five tries, then the same report.
  view.boxes.clear();
  auto script = std::make_shared<FakeDeviceScript>();
  script->writeErrors = 100;
  // From here every open yields a fake device whose script fails the next 100 writes, more than
  // the retries use.
  port().OpenDeviceWith = [script](const std::string&, bool, int&) {
    return std::unique_ptr<platform::PortDevice>(new FakePortDevice(script));
  };
  EXPECT_EQ(ResetPrinterAction(*dialog), 0);
  EXPECT_EQ(view.BoxTexts(), std::vector<Text>{kRequestFailed});
  // Five write attempts, each followed by a 200 ms pause, then the port is closed; the earlier
  // failures recorded no pause, so the clock holds only these five.
  EXPECT_EQ(script->writeSizes.size(), 5u);
  EXPECT_FALSE(port().IsOpen());
  EXPECT_EQ(clock.sleeps, std::vector<uint32_t>(5, 200));
}

TEST_F(PortActions, ResetOnAPortHeldByAnotherProgramFailsAtOnce) {
  PtyPair printer;
  Pin("com1", printer.slavePath());
  dialog->settings.SetPortName(u"COM1");
  // The test process takes the exclusive flock itself, which is why the diagnostic names this
  // process's pid.
  const int held = open(printer.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  std::vector<std::string> lines;
  {
    // Scoped so that capture ends before the lines are compared.
    ScopedDiagnosticSink sink([&lines](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(ResetPrinterAction(*dialog), 0);
  }
  EXPECT_EQ(view.BoxTexts(), std::vector<Text>{kRequestFailed});
  EXPECT_EQ(lines, std::vector<std::string>{"COM1 (" + printer.slavePath() +
                                            "): the port is in use by process " +
                                            std::to_string(getpid())});
  // Nothing reached the printer and no retry pause was taken.
  EXPECT_EQ(printer.Receive(14, 100), "");
  EXPECT_TRUE(clock.sleeps.empty());
  close(held);
}

TEST_F(PortActions, PortSetupConfiguresAndRemembersTheLine) {
  PtyPair printer;
  Pin("com2", printer.slavePath());
  dialog->settings.SetPortName(u"COM2");
  // Starting from mode 1 shows that port setup puts the handshake back to 0.
  port().SetHandshake(1);
  EXPECT_EQ(PortSetupAction(*dialog, u"baud=57600 parity=N data=8 stop=1"), 1);
  EXPECT_FALSE(port().IsOpen());
  EXPECT_EQ(port().GetHandshake(), 0);
  // Read after the port closed; the pty keeps the settings because PtyPair holds its own slave
  // descriptor.
  const LineSeen seen = ReadLineSettings(printer.master());
  EXPECT_EQ(seen.outputSpeed, 57600u);
  EXPECT_FALSE(seen.twoStopBits);
  EXPECT_FALSE(seen.ixon);
  // The parsed configuration is also stored in the settings, where the baud rate can be read back.
  CommConfigBytes remembered{};
  dialog->settings.CopyCommConfigOut(remembered.data());
  EXPECT_EQ(commconfig::Get(remembered, commconfig::kBaudRate), 57600u);
  EXPECT_TRUE(view.boxes.empty());
}

TEST_F(PortActions, HandshakeKeywords) {
  PtyPair printer;
  Pin("com2", printer.slavePath());
  dialog->settings.SetPortName(u"COM2");
  const struct {
    const char16_t* value;
    int32_t mode;
    bool ixon, crtscts;
  } rows[] = {
      {u"XON", 1, true, false},
      {u"Hardware", 2, false, true},
      {u"hardware,none", 0, false, false},
      {u"none xon", 0, false, false},       // "none" is tested last
      {u"xon+HARDWARE", 1, true, false},  // "xon" after "hardware"
      {u"rts", 0, false, false},  // no keyword; the reopen reloaded the default line
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(ToUtf8(row.value));
    // Each row starts from mode 1, so a result of 0 proves the action changed the mode rather than
    // left it.
    port().SetHandshake(1);
    EXPECT_EQ(HandshakeAction(*dialog, row.value), 1);
    EXPECT_FALSE(port().IsOpen());
    EXPECT_EQ(port().GetHandshake(), row.mode);
    const LineSeen seen = ReadLineSettings(printer.master());
    EXPECT_EQ(seen.ixon, row.ixon);
    EXPECT_EQ(seen.crtscts, row.crtscts);
  }
  EXPECT_TRUE(view.boxes.empty());
}

TEST_F(PortActions, SetupIsRefusedOnPortsThatAreNotSerial) {
  LoopbackPeer networkPrinter;
  PtyPair driverPrinter;
  Pin("prn", driverPrinter.slavePath());
  // A TCP endpoint and a driver-style PRN name both get the serial-only refusal for both setup
  // actions, and neither leaves the port open.
  for (const Text& name : {networkPrinter.Endpoint(), Text(u"PRN")}) {
    SCOPED_TRACE(ToUtf8(name));
    dialog->settings.SetPortName(name);
    view.boxes.clear();
    EXPECT_EQ(PortSetupAction(*dialog, u"baud=9600 parity=N data=8 stop=1"), 0);
    EXPECT_FALSE(port().IsOpen());
    EXPECT_EQ(HandshakeAction(*dialog, u"hardware"), 0);
    EXPECT_FALSE(port().IsOpen());
    EXPECT_EQ(view.BoxTexts(), std::vector<Text>(2, kSerialOnly));
  }
  // The refused handshake requests left the mode at 0.
  EXPECT_EQ(port().GetHandshake(), 0);
}

TEST_F(PortActions, ReadFileStoresThePathAsGivenAndRepaints) {
  // The path is stored as given although no such file exists, and exactly one repaint follows.
  const int repaints = view.repaints;
  EXPECT_EQ(ReadFileAction(*dialog, u"c:\\no\\such file.bot"), 1);
  EXPECT_EQ(dialog->settings.GetFilePath(), u"c:\\no\\such file.bot");
  EXPECT_EQ(view.repaints, repaints + 1);
}

}  // namespace
