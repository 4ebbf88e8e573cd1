/*
 * Tests how IOComm opens and closes ports, using a CommRig fixture. Port names are sorted into
 * kinds, normalised, mapped to pinned device paths and opened with sharing rules per kind. Network
 * endpoints are connected and remembered in the settings. Each test builds a fresh rig and pins
 * lowercase port names to pseudo-terminals or fake paths. It then drives Open, OutputText, Input
 * and Close, and checks names, opened paths, error text, ErrorFlag, UI messages and the fake
 * clock's recorded sleeps. Failures show up through return values and these fields, and Close
 * after a failed open is still expected to answer 1.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "comm/comm_rig.h"
#include "comm/fake_directory.h"
#include "comm/pty_pair.h"
#include "comm/tcp_peer.h"

namespace {

// Line setup text used by the serial opens here; opens that need the path without setup pass an
// empty text instead.
constexpr char16_t kSetup[] = u"baud=19200 parity=N data=8 stop=2";

// Each row sets Name directly and calls ClassifyPort without opening, so only the name decides the
// kind. The rows mark the edges: LPT1 and LPT2 are Parallel but LPT10 is Driver, a host with port
// 91 is Network while port 9 is Driver, and an empty name is Driver.
TEST(IOCommOpen, ClassifiesPortNames) {
  const struct {
    const char16_t* name;
    PortKind kind;
  } rows[] = {
      {u"COM1", PortKind::Serial},        {u"com1", PortKind::Serial},
      {u"COM12:", PortKind::Serial},      {u"\\\\.\\COM5", PortKind::Serial},
      {u"\\\\.\\c", PortKind::Serial},    {u"LPT1:", PortKind::Parallel},
      {u"lpt2", PortKind::Parallel},      {u"LPT10:", PortKind::Driver},
      {u"USB001", PortKind::UsbPrint},    {u"usb", PortKind::UsbPrint},
      {u"10.0.0.5:91", PortKind::Network}, {u"10.0.0.5:9", PortKind::Driver},
      {u"COM3.backup.port", PortKind::Network}, {u"IP_10.0.0.5", PortKind::Network},
      {u"USB001:abcdefg", PortKind::Network}, {u"PRN", PortKind::Driver},
      {u"/dev/usb/lp0", PortKind::Driver}, {u"", PortKind::Driver},
  };
  // One object is reused for all rows, so ClassifyPort must work out the kind from Name each time
  // rather than keep an earlier result.
  IOComm port;
  for (const auto& row : rows) {
    port.Name = row.name;
    port.ClassifyPort();
    // Narrow turns the UTF-16 name into printable text, so a failing row names itself.
    EXPECT_EQ(port.GetKind(), row.kind) << Narrow(row.name);
  }
}

TEST(IOCommOpen, SerialNamesAreNormalisedAndReachTheNamedDevice) {
  CommRig rig;
  PtyPair com3, com12;
  // COM3 and com3 both reach this pty, so the lookup of pinned names ignores case.
  rig.Pin("com3", com3.slavePath());
  rig.Pin("com12", com12.slavePath());
  const struct {
    const char16_t* name;
    const char16_t* normalised;
    PtyPair* device;
  } rows[] = {
      {u"COM3", u"\\\\.\\COM3", &com3},        {u"com3:", u"\\\\.\\com3", &com3},
      {u"COM12:", u"\\\\.\\COM12", &com12},    {u"COM123", u"\\\\.\\COM12", &com12},
      {u"\\\\.\\COM3", u"\\\\.\\COM3", &com3}, {u"\\\\.\\COM12:", u"\\\\.\\COM12", &com12},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(Narrow(row.name));
    // A nonzero handle means success; on failure the last error text is printed to explain why.
    ASSERT_NE(rig.port.Open(row.name, kSetup, false), 0) << Narrow(rig.port.GetLastError());
    EXPECT_EQ(rig.port.GetName(), row.normalised);
    ASSERT_EQ(rig.port.OutputText(u"ok"), 1);
    EXPECT_EQ(row.device->Receive(2), "ok");
    // Close is checked per row because the next row reopens the same IOComm object.
    EXPECT_EQ(rig.port.Close(), 1);
    EXPECT_FALSE(rig.port.IsOpen());
  }
}

// Opening by name while already open does not switch ports: it answers the current handle, which
// equals what the no-argument Open returns. After Close, the no-argument Open goes back to the
// remembered COM3, not COM4.
TEST(IOCommOpen, ReopensTheSamePortAndKeepsAnOpenPortAsItIs) {
  CommRig rig;
  PtyPair com3, com4;
  rig.Pin("com3", com3.slavePath());
  rig.Pin("com4", com4.slavePath());
  ASSERT_NE(rig.port.Open(u"COM3", kSetup, false), 0);
  const intptr_t handle = rig.port.Open(u"COM4", kSetup, false);
  EXPECT_EQ(handle, rig.port.Open());
  EXPECT_EQ(rig.port.GetName(), u"\\\\.\\COM3");
  ASSERT_EQ(rig.port.Close(), 1);

  ASSERT_NE(rig.port.Open(), 0);
  EXPECT_EQ(rig.port.GetName(), u"\\\\.\\COM3");
  ASSERT_EQ(rig.port.OutputText(u"again"), 1);
  EXPECT_EQ(com3.Receive(5), "again");
}

// Checks which path each name opens and whether it opens exclusively, using the rig's recorded
// openedPaths and openedExclusive. PRN, SPOOL names and raw /dev paths open shared; LPT and COM
// names open exclusively.
TEST(IOCommOpen, DeviceNamesAndSharingPerKind) {
  CommRig rig;
  // With fake devices each open is recorded instead of touching the pinned path, so these paths
  // need not exist.
  rig.UseFakeDevices();
  rig.Pin("prn", "/dev/fake-prn");
  rig.Pin("spool1", "/dev/fake-spool");
  rig.Pin("lpt2", "/dev/fake-lp2");
  rig.Pin("com7", "/dev/fake-tty");
  const struct {
    const char16_t* name;
    const char* path;
    bool exclusive;
  } rows[] = {
      {u"PRN", "/dev/fake-prn", false},          {u"\\\\.\\PRN", "/dev/fake-prn", false},
      {u"SPOOL1:", "/dev/fake-spool", false},    {u"/dev/usb/lp3", "/dev/usb/lp3", false},
      {u"LPT2", "/dev/fake-lp2", true},          {u"LPT2:", "/dev/fake-lp2", true},
      {u"COM7", "/dev/fake-tty", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(Narrow(row.name));
    // Clearing both lists per row makes index 0 always belong to the current open.
    rig.openedPaths.clear();
    rig.openedExclusive.clear();
    ASSERT_NE(rig.port.Open(row.name, u"", false), 0) << Narrow(rig.port.GetLastError());
    ASSERT_EQ(rig.openedPaths.size(), 1u);
    EXPECT_EQ(rig.openedPaths[0], row.path);
    EXPECT_EQ(rig.openedExclusive[0], row.exclusive);
    rig.port.Close();
  }
}

// A regular file pinned as COM4 fails with EINVAL, and unpinned names fail with ENOENT. Each
// failure puts the numeric code in the error text and sets ErrorFlag to 1, but shows nothing in
// the UI.
TEST(IOCommOpen, FailedDeviceOpensRecordTheErrorWithoutAMessage) {
  CommRig rig;
  WriteFileBytes(rig.programData.DosDevices() + "/plainfile", "not a device");
  rig.Pin("com4", rig.programData.DosDevices() + "/plainfile");
  const struct {
    const char16_t* name;
    int code;
  } rows[] = {{u"COM4", EINVAL}, {u"NOSUCH", ENOENT}, {u"COM9", ENOENT}};
  for (const auto& row : rows) {
    SCOPED_TRACE(Narrow(row.name));
    EXPECT_EQ(rig.port.Open(row.name, kSetup, false), 0);
    EXPECT_EQ(rig.port.GetLastError(),
              u"IOComm::Open() failed, GetLastError() returned: " + DecimalText(row.code));
    EXPECT_EQ(rig.port.ErrorFlag, 1u);
    EXPECT_FALSE(rig.port.IsOpen());
    // Close on a port that never opened still answers 1.
    EXPECT_EQ(rig.port.Close(), 1);
  }
  EXPECT_TRUE(rig.ui.messages.empty());

  // An empty name and a USB name without a directory fail without a text.
  EXPECT_EQ(rig.port.Open(u"", kSetup, false), 0);
  EXPECT_EQ(rig.port.Open(u"USB001", kSetup, false), 0);
  // The text left by the COM9 row is gone, so these failing opens reset the last error even though
  // they set none.
  EXPECT_EQ(rig.port.GetLastError(), u"");
}

// A refused line configuration is passed over only when no setup text is given and the
// ConfigFailureTolerated flag is still set. The third open shows the flag is spent by that first
// pass, so refusals are reported again afterwards.
TEST(IOCommOpen, RefusedLineConfigurationIsPassedOverOnlyOnceAndOnlyWithoutASetupText) {
  CommRig rig;
  rig.Pin("com5", "/dev/fake-tty");
  auto device = rig.UseFakeDevices();
  // Every attempt to apply the line configuration fails with EINVAL; its code 22 is the number in
  // the expected text.
  device->applyError = EINVAL;
  const Text refused = u"SetCommConfig(IOHandle, ....) failed, GetLastError() returned: 22";

  // With a text the very first open already reports.
  ASSERT_TRUE(ConfigFailureTolerated);
  EXPECT_EQ(rig.port.Open(u"COM5", kSetup, false), 0);
  EXPECT_EQ(rig.port.GetLastError(), refused);
  EXPECT_EQ(rig.ui.messages, std::vector<Text>{refused});
  EXPECT_FALSE(rig.port.IsOpen());
  // The failed open closes the device it had opened, so no handle is left behind.
  EXPECT_EQ(device->closes, 1);

  // Without a text the first refusal passes silently and the port stays open...
  ConfigFailureTolerated = true;
  rig.ui.messages.clear();
  EXPECT_NE(rig.port.Open(u"COM5", u"", false), 0);
  EXPECT_TRUE(rig.port.IsOpen());
  EXPECT_TRUE(rig.ui.messages.empty());
  EXPECT_EQ(rig.port.GetLastError(), u"");
  rig.port.Close();

  // ...and never again.
  EXPECT_EQ(rig.port.Open(u"COM5", u"", false), 0);
  EXPECT_EQ(rig.ui.messages, std::vector<Text>{refused});
  EXPECT_FALSE(rig.port.IsOpen());
}

// A forked child switches to another user and opens the same COM3. Its exit status tells the
// parent whether that second open worked, first while this process holds the port and again after
// it closes it.
TEST(IOCommOpen, SecondProgramIsRefusedAnOpenSerialPort) {
  if (geteuid() != 0) GTEST_SKIP() << "dropping to another user needs root";
  CommRig rig;
  PtyPair com3;
  rig.Pin("com3", com3.slavePath());
  // The other user must reach the folder and the device.
  for (const std::string& folder : {rig.programData.path(), rig.programData.path() + "/Quillmor",
                                    rig.programData.DosDevices()})
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  // The pty must be writable by the other user, so that a refusal can only come from the port
  // being held, not from permissions.
  ASSERT_EQ(chmod(com3.slavePath().c_str(), 0666), 0);

  // Exit status 0: the other program's open failed; 1: it succeeded.
  auto otherProgramOpens = [&rig] {
    const pid_t child = fork();
    if (child == 0) {
      // Exit status 3 marks a failed identity switch, distinct from the 0 and 1 results the test
      // expects.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      SettingsStore settings;
      IOComm other;
      other.SetSettings(&settings);
      // The child takes the parent's LockFolder, so both processes open with the same lock
      // location.
      other.LockFolder = rig.port.LockFolder;
      _exit(other.Open(u"COM3", kSetup, false) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // -1 stands for a child that did not exit normally, which neither expectation accepts.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };

  ASSERT_NE(rig.port.Open(u"COM3", kSetup, false), 0);
  EXPECT_EQ(otherProgramOpens(), 0);
  rig.port.Close();
  EXPECT_EQ(otherProgramOpens(), 1);
}

// The fake directory lists two USB printer interfaces out of order; USB001 picks /dev/usb/lp0, the
// entry numbered 1, and opens it shared.
TEST(IOCommOpen, UsbPortsOpenTheMatchingPrinterInterfaceShared) {
  CommRig rig;
  FakeDirectory directory;
  directory.usbPrinters = {{u"/dev/usb/lp1", 2, true}, {u"/dev/usb/lp0", 1, true}};
  rig.port.SetDirectory(&directory);
  rig.UseFakeDevices();

  ASSERT_NE(rig.port.Open(u"USB001", u"", false), 0);
  EXPECT_EQ(rig.port.GetKind(), PortKind::UsbPrint);
  EXPECT_EQ(rig.port.UsbDevicePath, u"/dev/usb/lp0");
  EXPECT_EQ(rig.openedPaths, std::vector<std::string>{"/dev/usb/lp0"});
  EXPECT_FALSE(rig.openedExclusive[0]);
  rig.port.Close();

  // USB003 has no matching entry, so the open fails without opening any path and without error
  // text.
  EXPECT_EQ(rig.port.Open(u"USB003", u"", false), 0);
  EXPECT_EQ(rig.openedPaths.size(), 1u);
  EXPECT_EQ(rig.port.GetLastError(), u"");
}

// Close retries a failing device close once, after a 300 ms sleep. With two failures Close answers
// 0 and the port stays open.
TEST(IOCommOpen, DeviceCloseIsRetriedOnceAfter300Ms) {
  CommRig rig;
  auto device = rig.FakeOpen(PortKind::Parallel, u"LPT1");
  device->closeErrors = 1;
  EXPECT_EQ(rig.port.Close(), 1);
  EXPECT_EQ(rig.clock.sleeps, std::vector<uint32_t>{300});
  EXPECT_FALSE(rig.port.IsOpen());

  device = rig.FakeOpen(PortKind::Parallel, u"LPT1");
  device->closeErrors = 2;
  EXPECT_EQ(rig.port.Close(), 0);
  EXPECT_TRUE(rig.port.IsOpen());
  // A port that could not be closed is handed out again as if opened.
  EXPECT_NE(rig.port.Open(u"LPT2", u"", false), 0);
  EXPECT_EQ(rig.port.GetName(), u"LPT1");
}

// --- network ports

TEST(IOCommNetwork, ConnectsRemembersTheEndpointAndCarriesBytes) {
  // Uses a real loopback peer. After connecting, the endpoint is added to the settings' network
  // port list behind a space, and both timeout constants become 100 ms. Bytes written reach the
  // peer, and the peer's reply comes back through Input.
  CommRig rig;
  LoopbackPeer printer;
  const Text endpoint = printer.Endpoint();
  ASSERT_NE(rig.port.Open(endpoint, kSetup, false), 0);
  ASSERT_TRUE(printer.Accept());
  EXPECT_EQ(rig.port.GetKind(), PortKind::Network);
  EXPECT_EQ(rig.settings.NetworkPortsText(), u" " + endpoint);
  EXPECT_EQ(rig.port.Timeouts.ReadTotalTimeoutConstant, 100u);
  EXPECT_EQ(rig.port.Timeouts.WriteTotalTimeoutConstant, 100u);

  ASSERT_EQ(rig.port.OutputText(u"\x1b" u"hello"), 1);
  EXPECT_EQ(printer.Receive(6), "\x1bhello");
  printer.Send("answer");
  uint8_t buffer[16] = {};
  EXPECT_EQ(rig.port.Input(buffer, sizeof buffer), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6), "answer");
  EXPECT_EQ(rig.port.Close(), 1);
  // Close shuts the connection, so the peer sees it end.
  EXPECT_TRUE(printer.PeerClosed());

  // Connecting again adds nothing.
  ASSERT_NE(rig.port.Open(), 0);
  // The no-argument reopen connects to the same endpoint; because it is already listed, the list
  // stays as it was.
  EXPECT_EQ(rig.settings.NetworkPortsText(), u" " + endpoint);
  rig.port.Close();
}

// ConnectWith replaces the real connect, always refuses and counts its calls. The rows show that
// only a well-formed address with a 16-bit port reaches a connect. Some failures set ErrorFlag and
// others leave it 0, but none sets error text, posts a UI message or adds a list entry.
TEST(IOCommNetwork, EndpointsThatMustNotBeConnected) {
  CommRig rig;
  FakeDirectory directory;
  directory.tcpIp = {{u"IP_printer.lan", 9100, u"printer.example"}};
  rig.port.SetDirectory(&directory);
  int connects = 0;
  // A connect failure is reported by returning an empty device pointer with err set.
  rig.port.ConnectWith = [&](uint32_t, uint16_t, int& err) {
    ++connects;
    err = ECONNREFUSED;
    return std::unique_ptr<platform::PortDevice>();
  };
  const struct {
    const char16_t* name;
    bool connectTried;
    uint32_t errorFlag;
  } rows[] = {
      {u"999.1.1.1:9100", false, 1},      // does not convert: never 0.0.0.0
      {u"10.0.0.5.7:9100", false, 1},
      {u"10.0.0.5:70000", false, 1},      // port outside 16 bits
      {u"IP_printer.lan", false, 1},      // resolved to a host name
      {u"IP_unknown.x", false, 0},        // not resolved: no endpoint
      {u"10.0.0.5.9100", false, 0},       // no ":" after resolution
      {u"10.0.0.5:9100", true, 1},        // refused by the peer
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(Narrow(row.name));
    connects = 0;
    EXPECT_EQ(rig.port.Open(row.name, u"", false), 0);
    EXPECT_EQ(connects, row.connectTried ? 1 : 0);
    EXPECT_EQ(rig.port.ErrorFlag, row.errorFlag);
    EXPECT_EQ(rig.port.GetLastError(), u"");
    EXPECT_FALSE(rig.port.IsOpen());
  }
  EXPECT_EQ(rig.settings.NetworkPortsText(), u"");
  EXPECT_TRUE(rig.ui.messages.empty());
}

// Packs a UTF-16 text into the settings' raw byte field, low byte first. The loop stops when the
// next unit would not fit whole, and the bytes left over stay zero.
NetworkPortsBytes NetworkPortsOf(const Text& list) {
  NetworkPortsBytes raw{};
  for (size_t i = 0; i < list.size() && 2 * i + 1 < raw.size(); ++i) {
    raw[2 * i] = static_cast<uint8_t>(list[i]);
    raw[2 * i + 1] = static_cast<uint8_t>(list[i] >> 8);
  }
  return raw;
}

TEST(IOCommNetwork, EndpointsAreAppendedWhileTheListFits) {
  CommRig rig;
  auto device = std::make_shared<FakeDeviceScript>();
  rig.port.ConnectWith = [&](uint32_t, uint16_t, int&) {
    return std::unique_ptr<platform::PortDevice>(new FakePortDevice(device));
  };
  const Text e = u"10.0.0.5:9100";
  const Text filler104(104, u'x');  // with " " and e: 104 + 1 + 13 = 118 units
  const Text filler112(112, u'x');  // 112 + 14 = 126: just fits
  const Text filler113(113, u'x');  // 127: does not fit
  const struct {
    const char* name;
    Text before;
    Text after;
  } rows[] = {
      {"empty list", u"", u" " + e},
      {"already listed", u" " + e, u" " + e},
      {"listed among others", u" 1.1.1.1:1 " + e + u" 2.2.2.2:2", u" 1.1.1.1:1 " + e + u" 2.2.2.2:2"},
      {"other endpoint", u" 10.0.0.6:9100", u" 10.0.0.6:9100 " + e},
      {"only inside a longer entry", u" 110.0.0.5:9100", u" 110.0.0.5:9100 " + e},
      {"only a prefix of an entry", u" 10.0.0.5:91000", u" 10.0.0.5:91000 " + e},
      {"room left", filler104, filler104 + u" " + e},
      {"fits exactly", filler112, filler112 + u" " + e},
      {"one unit too many", filler113, filler113},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const NetworkPortsBytes before = NetworkPortsOf(row.before);
    rig.settings.CopyNetworkPortsIn(before.data());
    ASSERT_NE(rig.port.Open(e, u"", false), 0);
    rig.port.Close();
    EXPECT_EQ(rig.settings.NetworkPortsText(), row.after);
    NetworkPortsBytes raw{};
    rig.settings.CopyNetworkPortsOut(raw.data());
    // Where the list should not change, the raw bytes are compared too, so an unchanged list is
    // not rewritten in another form.
    if (row.after == row.before) {
      EXPECT_EQ(raw, before);
    }
  }

  // A full field without a terminator is left as it is.
  NetworkPortsBytes full;
  // A field full of 'y' has no zero unit and so no end; the open must still work and leave every
  // byte as it was.
  full.fill('y');
  rig.settings.CopyNetworkPortsIn(full.data());
  ASSERT_NE(rig.port.Open(e, u"", false), 0);
  rig.port.Close();
  NetworkPortsBytes raw{};
  rig.settings.CopyNetworkPortsOut(raw.data());
  EXPECT_EQ(raw, full);
}

// A Close within 500 ms of the last transfer first sleeps 700 ms. Traced on the fake clock: output
// at 5000 and close at 5499 is 499 ms later and waits; a close 500 ms after output does not. A
// read counts as a transfer just as a write does.
TEST(IOCommNetwork, CloseRightAfterATransferWaits700Ms) {
  CommRig rig;
  auto device = rig.FakeOpen(PortKind::Network, u"10.0.0.5:9100");
  // The no-argument Open reconnects to the endpoint given to FakeOpen.
  const auto openAgain = [&] { ASSERT_NE(rig.port.Open(), 0); };

  // No transfer since the connection was made: no wait.
  openAgain();
  rig.port.Close();
  EXPECT_TRUE(rig.clock.sleeps.empty());

  openAgain();
  rig.clock.now = 5000;
  ASSERT_EQ(rig.port.OutputText(u"abc"), 1);
  rig.clock.now += 499;
  rig.port.Close();
  EXPECT_EQ(rig.clock.sleeps, std::vector<uint32_t>{700});

  rig.clock.sleeps.clear();
  openAgain();
  ASSERT_EQ(rig.port.OutputText(u"abc"), 1);
  rig.clock.now += 500;
  rig.port.Close();
  EXPECT_TRUE(rig.clock.sleeps.empty());

  openAgain();
  device->reads = {"x"};
  uint8_t byte = 0;
  ASSERT_EQ(rig.port.Input(&byte, 1), 1);
  rig.port.Close();
  EXPECT_EQ(rig.clock.sleeps, std::vector<uint32_t>{700});
}

}  // namespace
