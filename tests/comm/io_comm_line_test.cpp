#include <gtest/gtest.h>

#include "comm/comm_config.h"
#include "comm/comm_rig.h"
#include "comm/pty_pair.h"

using namespace commconfig;

namespace {

// A pty keeps the speed and the stop bits it is given but forces 8 data bits without parity,
// so those two are checked on the record handed to the device (fake device tests).
TEST(IOCommLine, WhatTheLineCarriesAfterOpeningWithASetupText) {
  CommRig rig;
  PtyPair com3;
  rig.Pin("com3", com3.slavePath());
  const struct {
    const char16_t* setup;
    uint32_t speed;
    bool twoStop;
  } rows[] = {
      {u"baud=19200 parity=N data=8 stop=2", 19200, true},
      {u"baud=460800 parity=N data=8 stop=2", 460800, true},
      {u"baud=115200 parity=N data=8 stop=1", 115200, false},
      {u"baud=38400 parity=N data=8 stop=1.5", 38400, true},
      {u"baud=250000 parity=N data=8 stop=1", 250000, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(Narrow(row.setup));
    ASSERT_NE(rig.port.Open(u"COM3", row.setup, false), 0) << Narrow(rig.port.GetLastError());
    const LineSeen seen = ReadLineSettings(com3.master());
    EXPECT_EQ(seen.outputSpeed, row.speed);
    EXPECT_EQ(seen.inputSpeed, row.speed);
    EXPECT_EQ(seen.dataBits, 8);
    EXPECT_FALSE(seen.parity);
    EXPECT_EQ(seen.twoStopBits, row.twoStop);
    EXPECT_FALSE(seen.ixon || seen.ixoff || seen.crtscts);
    rig.port.Close();
  }
}

TEST(IOCommLine, DataBitsAndParityReachTheDevice) {
  CommRig rig;
  rig.Pin("com3", "/dev/fake-tty");
  auto device = rig.UseFakeDevices();
  const struct {
    const char16_t* setup;
    uint8_t dataBits;
    platform::Parity parity;
  } rows[] = {
      {u"baud=9600 parity=E data=7 stop=1", 7, platform::Parity::Even},
      {u"baud=9600 parity=O data=8 stop=1", 8, platform::Parity::Odd},
      {u"baud=9600 parity=M data=6 stop=1", 6, platform::Parity::Mark},
      {u"baud=9600 parity=S data=5 stop=1", 5, platform::Parity::Space},
      {u"baud=9600 parity=N data=8 stop=1", 8, platform::Parity::None},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(Narrow(row.setup));
    ASSERT_NE(rig.port.Open(u"COM3", row.setup, false), 0);
    EXPECT_EQ(device->lines.back().dataBits, row.dataBits);
    EXPECT_EQ(device->lines.back().parity, row.parity);
    rig.port.Close();
  }
}

TEST(IOCommLine, HandshakeReachesTheOpenLineAtOnce) {
  CommRig rig;
  PtyPair com3;
  rig.Pin("com3", com3.slavePath());
  ASSERT_NE(rig.port.Open(u"COM3", u"baud=19200 parity=N data=8 stop=2", false), 0);
  const struct {
    int32_t mode;
    bool ixon, ixoff, crtscts;
  } rows[] = {{1, true, true, false}, {2, false, false, true}, {0, false, false, false}, {1, true, true, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode);
    EXPECT_EQ(rig.port.SetHandshake(row.mode), 1);
    EXPECT_EQ(rig.port.GetHandshake(), row.mode);
    const LineSeen seen = ReadLineSettings(com3.master());
    EXPECT_EQ(seen.ixon, row.ixon);
    EXPECT_EQ(seen.ixoff, row.ixoff);
    EXPECT_EQ(seen.crtscts, row.crtscts);
    EXPECT_EQ(seen.outputSpeed, 19200u);
    EXPECT_TRUE(seen.twoStopBits);
  }
  // The handshake outlives the port: the next open applies it again.
  rig.port.Close();
  ASSERT_NE(rig.port.Open(u"COM3", u"", false), 0);
  EXPECT_TRUE(ReadLineSettings(com3.master()).ixon);
}

struct RuleRow {
  const char* name;
  uint32_t flagsBefore;
  uint32_t flagsAfter;
  bool xonParameters;  // limits 256/100 and characters 0x11/0x13 after, else all 0
};

CommConfigBytes RecordWithFlags(uint32_t flags, bool xonParameters) {
  CommConfigBytes r{};
  Set(r, kBaudRate, 19200);
  Set(r, kByteSize, 8);
  Set(r, kEofChar, 0x1A);
  SetFlags(r, flags);
  SetXonXoffParameters(r, xonParameters);
  return r;
}

void ExpectRecord(const CommConfigBytes& r, uint32_t flags, bool xonParameters) {
  CommConfigBytes expected = RecordWithFlags(flags, xonParameters);
  Set(expected, kDcbLength, kDcbSize);
  EXPECT_EQ(Flags(r), flags);
  EXPECT_EQ(r, expected);
}

constexpr uint32_t kDtrOn = fDtrControlLow;
constexpr uint32_t kDtrHs = fDtrControlHigh;
constexpr uint32_t kRtsOn = fRtsControlLow;
constexpr uint32_t kRtsHs = fRtsControlHigh;
constexpr uint32_t kXon = fOutX | fInX | fTXContinueOnXoff;
constexpr uint32_t kHardware = fOutxCtsFlow | fOutxDsrFlow | kDtrOn;

TEST(IOCommLine, HandshakeRulesOnTheFlagWord) {
  const struct {
    RuleRow rule;
    int32_t mode;
    int result;
  } rows[] = {
      {{"none from zero", 0, fBinary, false}, 0, 1},
      {{"xon from zero", 0, fBinary | kXon, true}, 1, 1},
      {{"hardware from zero", 0, fBinary | kHardware | kRtsHs, false}, 2, 1},
      {{"none drops DTR and RTS", fBinary | kDtrOn | kRtsOn, fBinary, false}, 0, 1},
      {{"none from xon", fBinary | kXon, fBinary, false}, 0, 1},
      {{"hardware from xon", fBinary | kXon, fBinary | kHardware | kRtsHs, false}, 2, 1},
      {{"xon from hardware keeps DSR flow", fBinary | kHardware | kRtsHs, fBinary | fOutxDsrFlow | kXon, true}, 1, 1},
      {{"xon keeps the other bits", fParity | fDsrSensitivity | fAbortOnError | kDtrHs,
        fBinary | fParity | fDsrSensitivity | fAbortOnError | kXon, true}, 1, 1},
      {{"unknown mode keeps hardware", kHardware | kRtsHs, fBinary | kHardware | kRtsHs, false}, 7, 0},
      {{"unknown mode, both flows: xon wins", fOutX | fOutxCtsFlow, fBinary | kXon, true}, 7, 0},
      {{"unknown mode, DTR handshake dropped", kDtrHs | kRtsOn, fBinary | kRtsOn, false}, -1, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.rule.name);
    IOComm port;
    port.Kind = PortKind::Serial;
    port.LineConfig = RecordWithFlags(row.rule.flagsBefore, false);
    EXPECT_EQ(port.SetHandshake(row.mode), row.result);
    EXPECT_EQ(port.GetHandshake(), row.mode);
    ExpectRecord(port.LineConfig, row.rule.flagsAfter, row.rule.xonParameters);
  }
}

TEST(IOCommLine, OpenTimeNormalisationOfTheFlagWord) {
  const RuleRow rows[] = {
      {"zero", 0, fBinary, false},
      {"xon", fOutX, fBinary | kXon, true},
      {"xon clears hardware and DSR sensitivity, keeps RTS",
       fOutX | fOutxCtsFlow | fOutxDsrFlow | fDsrSensitivity | kDtrHs | kRtsHs, fBinary | kXon | kRtsHs, true},
      {"hardware", fOutxCtsFlow | fInX | fTXContinueOnXoff | kRtsOn, fBinary | kHardware | kRtsOn, false},
      {"hardware with DTR handshake gets DTR on", fOutxCtsFlow | kDtrHs, fBinary | kHardware, false},
      {"neither drops DTR, keeps RTS", kDtrOn | kRtsOn | fOutxDsrFlow | fInX, fBinary | kRtsOn, false},
  };
  for (const RuleRow& row : rows) {
    SCOPED_TRACE(row.name);
    IOComm port;
    port.LineConfig = RecordWithFlags(row.flagsBefore, false);
    port.NormaliseLineConfigForOpen();
    ExpectRecord(port.LineConfig, row.flagsAfter, row.xonParameters);
  }
}

CommConfigBytes Remembered(const SettingsStore& settings) {
  CommConfigBytes r{};
  settings.CopyCommConfigOut(r.data());
  return r;
}

TEST(IOCommLine, SetupTextOnNothingRememberedIsRememberedAndApplied) {
  CommRig rig;
  rig.Pin("com1", "/dev/fake-tty");
  auto device = rig.UseFakeDevices();
  ASSERT_NE(rig.port.Open(u"COM1", u"baud=19200 parity=N data=8 stop=2", false), 0);

  CommConfigBytes expected{};
  Set(expected, kBaudRate, 19200);
  Set(expected, kByteSize, 8);
  Set(expected, kStopBits, 2);
  SetFlags(expected, fBinary | kDtrOn | kRtsOn);
  EXPECT_EQ(Remembered(rig.settings), expected);
  EXPECT_EQ(Get(rig.port.LineConfig, kDcbLength), 28u);
  ASSERT_FALSE(device->lines.empty());
  const platform::SerialLine& line = device->lines.back();
  EXPECT_EQ(line.baud, 19200u);
  EXPECT_EQ(line.dataBits, 8);
  EXPECT_TRUE(line.twoStopBits);
  // Handshake none: the open-time rules drop DTR, the text raises it again.
  EXPECT_TRUE(line.dtrOn);
  EXPECT_TRUE(line.rtsOn);
}

TEST(IOCommLine, TextThatIsNoLineSetupLeavesThePortDefaultRemembered) {
  CommRig rig;
  rig.Pin("com1", "/dev/fake-tty");
  auto device = rig.UseFakeDevices();
  const CommConfigBytes old = RecordWithFlags(fBinary | kHardware | kRtsHs, false);
  rig.settings.CopyCommConfigIn(old.data());

  ASSERT_NE(rig.port.Open(u"COM1", u"hardware", true), 0);
  EXPECT_EQ(Remembered(rig.settings), DefaultCommConfig());
  EXPECT_EQ(rig.port.GetHandshake(), 0);
  EXPECT_EQ(device->lines.back().baud, 9600u);
  EXPECT_TRUE(rig.ui.dialogDevices.empty());
}

TEST(IOCommLine, RememberedXonAndHardwareRunsWithHardwareOnly) {
  CommRig rig;
  rig.Pin("com1", "/dev/fake-tty");
  auto device = rig.UseFakeDevices();
  const CommConfigBytes both = RecordWithFlags(fBinary | fOutX | fInX | fOutxCtsFlow | kDtrOn | kRtsOn, true);
  rig.settings.CopyCommConfigIn(both.data());

  ASSERT_NE(rig.port.Open(u"COM1", u"", false), 0);
  EXPECT_EQ(rig.port.GetHandshake(), 2);
  const platform::SerialLine& line = device->lines.back();
  EXPECT_TRUE(line.ctsRtsFlow);
  EXPECT_FALSE(line.xonOutput || line.xonInput);
  EXPECT_EQ(line.baud, 19200u);
}

TEST(IOCommLine, ReconfigureShowsTheDialogOnceAndKeepsWhatWasConfirmed) {
  CommRig rig;
  rig.Pin("com4", "/dev/fake-tty");
  auto device = rig.UseFakeDevices();
  rig.settings.SetPortName(u"\\\\.\\COM4:");
  rig.ui.confirmDialog = true;
  std::vector<CommConfigBytes> shown;
  rig.ui.editInDialog = [&](CommConfigBytes& config) {
    shown.push_back(config);
    Set(config, kBaudRate, 57600);
  };

  ASSERT_NE(rig.port.Open(u"COM4", u"", true), 0);
  EXPECT_EQ(rig.ui.dialogDevices, std::vector<Text>{u"COM4"});
  EXPECT_EQ(shown, std::vector<CommConfigBytes>{DefaultCommConfig()});
  EXPECT_EQ(Get(Remembered(rig.settings), kBaudRate), 57600u);
  EXPECT_EQ(device->lines.back().baud, 57600u);

  EXPECT_EQ(rig.port.ConfigureLine(nullptr), 1);
  EXPECT_EQ(rig.ui.dialogDevices.size(), 1u);
  EXPECT_EQ(device->lines.back().baud, 57600u);
  rig.port.Close();

  // Cancelled (or no dialog at all): the port's default is what is remembered.
  rig.ui.confirmDialog = false;
  ASSERT_NE(rig.port.Open(u"COM4", u"", true), 0);
  EXPECT_EQ(rig.ui.dialogDevices.size(), 2u);
  EXPECT_EQ(Get(shown.back(), kBaudRate), 57600u);  // the dialog starts from what is remembered
  EXPECT_EQ(Remembered(rig.settings), DefaultCommConfig());
  EXPECT_EQ(device->lines.back().baud, 9600u);
}

TEST(IOCommLine, ConfigurationIsLoadedOnceUnlessReconfigurationIsAsked) {
  CommRig rig;
  rig.Pin("com1", "/dev/fake-tty");
  rig.UseFakeDevices();
  ASSERT_NE(rig.port.Open(u"COM1", u"", false), 0);
  EXPECT_EQ(Remembered(rig.settings), DefaultCommConfig());
  rig.port.Close();

  // Later texts change the working copy; a plain reopen keeps it.
  ASSERT_NE(rig.port.Open(u"COM1", u"baud=57600 parity=N data=8 stop=1", false), 0);
  rig.port.Close();
  ASSERT_NE(rig.port.Open(u"COM1", u"", false), 0);
  EXPECT_EQ(Get(rig.port.LineConfig, kBaudRate), 57600u);
  rig.port.Close();
}

TEST(IOCommLine, ConfigureLineOnOtherKindsDoesNothing) {
  CommRig rig;
  for (PortKind kind : {PortKind::Driver, PortKind::Parallel, PortKind::Network, PortKind::UsbPrint}) {
    rig.port.Kind = kind;
    rig.port.LineSetup = u"baud=9600";
    EXPECT_EQ(rig.port.ConfigureLine(nullptr), 0);
  }
  EXPECT_TRUE(rig.settings.CommConfigIsEmpty());
}

}  // namespace
