#include <gtest/gtest.h>

#include "comm/comm_config.h"
#include "comm/line_setup.h"
#include "platform/port_device.h"

using namespace commconfig;

namespace {

CommConfigBytes Record(std::initializer_list<std::pair<Field, uint32_t>> fields) {
  CommConfigBytes r{};
  for (auto [field, value] : fields) Set(r, field, value);
  return r;
}

TEST(CommConfig, DefaultRecordBytes) {
  const CommConfigBytes expected = {
      52, 0, 0, 0,  1, 0,  0, 0,           // dwSize, wVersion, wReserved
      28, 0, 0, 0,  0x80, 0x25, 0, 0,      // DCBlength, 9600
      0x11, 0x10, 0, 0,                    // fBinary, DTR on, RTS on
      0, 0,  0, 0,  0, 0,                  // wReserved, XonLim, XoffLim
      8, 0, 0,  0, 0,  0, 0, 0,  0, 0,     // 8N1, characters, wReserved1
      1, 0, 0, 0,                          // RS-232
      0, 0, 0, 0,  0, 0, 0, 0,  0, 0,  0, 0};
  EXPECT_EQ(DefaultCommConfig(), expected);
}

TEST(CommConfig, FieldsAreLittleEndian) {
  CommConfigBytes r{};
  Set(r, kBaudRate, 0x00070800);
  Set(r, kXoffLim, 0x1234);
  EXPECT_EQ(r[12], 0x00);
  EXPECT_EQ(r[13], 0x08);
  EXPECT_EQ(r[14], 0x07);
  EXPECT_EQ(r[24], 0x34);
  EXPECT_EQ(r[25], 0x12);
  EXPECT_EQ(Get(r, kBaudRate), 0x00070800u);
  SetDtrControl(r, kControlHandshake);
  SetRtsControl(r, kControlToggle);
  EXPECT_EQ(Flags(r), 0x3020u);
  EXPECT_EQ(DtrControl(r), 2u);
  EXPECT_EQ(RtsControl(r), 3u);
}

struct SetupRow {
  const char16_t* text;
  uint32_t baud, dataBits, parity, stopBits, flags;
};

TEST(LineSetup, AcceptedTexts) {
  constexpr uint32_t kPlain = fBinary | fDtrControlLow | fRtsControlLow;
  const SetupRow rows[] = {
      {u"baud=19200 parity=N data=8 stop=2", 19200, 8, 0, 2, kPlain},
      {u"baud=460800 parity=N data=8 stop=2", 460800, 8, 0, 2, kPlain},
      {u"baud=9600 parity=E data=7 stop=1.5", 9600, 7, 2, 1, kPlain},
      {u"BAUD=1200 PARITY=o DATA=5 STOP=1", 1200, 5, 1, 0, kPlain},
      {u"  parity=m\tdata=6  ", 0, 6, 3, 0, kPlain},
      {u"parity=S", 0, 0, 4, 0, kPlain},
      {u"baud=300 xon=on", 300, 0, 0, 0, kPlain | fOutX | fInX},
      {u"octs=on odsr=on dtr=hs rts=hs", 0, 0, 0, 0, fBinary | fOutxCtsFlow | fOutxDsrFlow | fDtrControlHigh | fRtsControlHigh},
      {u"idsr=on dtr=off rts=tg to=on", 0, 0, 0, 0, fBinary | fDsrSensitivity | fRtsControl},
      {u"baud=2400 baud=4800", 4800, 0, 0, 0, kPlain},
      {u"COM1: baud=9600 parity=N data=8 stop=1", 9600, 8, 0, 0, kPlain},
      {u"com12:baud=4800", 4800, 0, 0, 0, kPlain},
      {u"COM3 parity=E", 0, 0, 2, 0, kPlain},
      {u"baud=110", 110, 0, 0, 2, kPlain},
      {u"baud=110 stop=1", 110, 0, 0, 0, kPlain},
  };
  for (const SetupRow& row : rows) {
    SCOPED_TRACE(std::string(row.text, row.text + std::char_traits<char16_t>::length(row.text)));
    CommConfigBytes r{};
    ASSERT_TRUE(ApplyLineSetup(row.text, r));
    EXPECT_EQ(Get(r, kBaudRate), row.baud);
    EXPECT_EQ(Get(r, kByteSize), row.dataBits);
    EXPECT_EQ(Get(r, kParity), row.parity);
    EXPECT_EQ(Get(r, kStopBits), row.stopBits);
    EXPECT_EQ(Flags(r), row.flags);
  }
}

TEST(LineSetup, SwitchesUnnamedFlowControlOffAndKeepsTheRest) {
  CommConfigBytes r = Record({{kBaudRate, 9600}, {kByteSize, 7}, {kXonChar, 0x11}, {kXonLim, 256},
                              {kEofChar, 0x1A}, {kProviderSubType, 1}});
  SetFlags(r, fBinary | fParity | fOutxCtsFlow | fOutxDsrFlow | fDsrSensitivity | fOutX | fInX |
                  fTXContinueOnXoff | fAbortOnError | fDtrControlHigh | fRtsControlHigh);
  CommConfigBytes expected = r;
  Set(expected, kBaudRate, 57600);
  SetFlags(expected, fBinary | fParity | fTXContinueOnXoff | fAbortOnError | fDtrControlLow | fRtsControlLow);

  ASSERT_TRUE(ApplyLineSetup(u"baud=57600", r));
  EXPECT_EQ(r, expected);
}

TEST(LineSetup, RefusedTextsLeaveTheRecordAlone) {
  const char16_t* texts[] = {
      u"", u"   ", u"hardware", u"xon", u"none", u"baud=", u"baud=96x", u"baud=0",
      u"baud=99999999999", u"baud=-9600", u"parity=X", u"parity=none", u"data=4", u"data=9",
      u"stop=3", u"stop=1.5x", u"stop=0", u"speed=9600", u"baud=9600,n,8,1", u"9600,n,8,1",
      u"baud=9600 parity=N=", u"xon=yes", u"dtr=tg", u"rts=maybe", u"to=5", u"=9600",
      u"baud=19200 parity=N data=8 stop=2 bogus", u"COM1:", u"COM: baud=9600", u"COM1x baud=9600",
      u"LPT1: baud=9600"};
  for (const char16_t* text : texts) {
    SCOPED_TRACE(std::string(text, text + std::char_traits<char16_t>::length(text)));
    CommConfigBytes r = DefaultCommConfig();
    SetBits(r, fOutX | fInX);
    const CommConfigBytes before = r;
    EXPECT_FALSE(ApplyLineSetup(text, r));
    EXPECT_EQ(r, before);
  }
}

struct LineRow {
  const char* name;
  CommConfigBytes record;
  bool ok;
  platform::SerialLine line;
};

platform::SerialLine Line(uint32_t baud, uint8_t bits, platform::Parity parity, bool twoStop, bool cts,
                          bool xonOut, bool xonIn, bool dtr, bool rts) {
  platform::SerialLine l;
  l.baud = baud;
  l.dataBits = bits;
  l.parity = parity;
  l.twoStopBits = twoStop;
  l.ctsRtsFlow = cts;
  l.xonOutput = xonOut;
  l.xonInput = xonIn;
  l.dtrOn = dtr;
  l.rtsOn = rts;
  return l;
}

CommConfigBytes With(CommConfigBytes r, Field field, uint32_t value) {
  Set(r, field, value);
  return r;
}

CommConfigBytes WithFlags(CommConfigBytes r, uint32_t flags) {
  SetFlags(r, flags);
  return r;
}

TEST(CommConfig, SerialLineFromRecord) {
  using platform::Parity;
  const CommConfigBytes base = DefaultCommConfig();
  const LineRow rows[] = {
      {"default", base, true, Line(9600, 8, Parity::None, false, false, false, false, true, true)},
      {"one and a half stop bits", With(base, kStopBits, 1), true, Line(9600, 8, Parity::None, true, false, false, false, true, true)},
      {"two stop bits", With(base, kStopBits, 2), true, Line(9600, 8, Parity::None, true, false, false, false, true, true)},
      {"odd 7 bits", With(With(base, kParity, 1), kByteSize, 7), true, Line(9600, 7, Parity::Odd, false, false, false, false, true, true)},
      {"even", With(base, kParity, 2), true, Line(9600, 8, Parity::Even, false, false, false, false, true, true)},
      {"mark", With(base, kParity, 3), true, Line(9600, 8, Parity::Mark, false, false, false, false, true, true)},
      {"space 5 bits", With(With(base, kParity, 4), kByteSize, 5), true, Line(9600, 5, Parity::Space, false, false, false, false, true, true)},
      {"460800", With(base, kBaudRate, 460800), true, Line(460800, 8, Parity::None, false, false, false, false, true, true)},
      {"xon/xoff, lines off", WithFlags(base, fBinary | fOutX | fInX | fTXContinueOnXoff), true, Line(9600, 8, Parity::None, false, false, true, true, false, false)},
      {"output xon only", WithFlags(base, fBinary | fOutX), true, Line(9600, 8, Parity::None, false, false, true, false, false, false)},
      {"hardware", WithFlags(base, fBinary | fOutxCtsFlow | fOutxDsrFlow | fDtrControlLow | fRtsControlHigh), true, Line(9600, 8, Parity::None, false, true, false, false, true, true)},
      {"dtr handshake, rts toggle", WithFlags(base, fBinary | fDtrControlHigh | fRtsControl), true, Line(9600, 8, Parity::None, false, false, false, false, true, false)},
      {"all zero", CommConfigBytes{}, false, {}},
      {"4 data bits", With(base, kByteSize, 4), false, {}},
      {"9 data bits", With(base, kByteSize, 9), false, {}},
      {"parity 5", With(base, kParity, 5), false, {}},
      {"stop bits 3", With(base, kStopBits, 3), false, {}},
  };
  for (const LineRow& row : rows) {
    SCOPED_TRACE(row.name);
    platform::SerialLine line;
    ASSERT_EQ(ToSerialLine(row.record, line), row.ok);
    if (!row.ok) continue;
    EXPECT_EQ(line.baud, row.line.baud);
    EXPECT_EQ(line.dataBits, row.line.dataBits);
    EXPECT_EQ(line.parity, row.line.parity);
    EXPECT_EQ(line.twoStopBits, row.line.twoStopBits);
    EXPECT_EQ(line.ctsRtsFlow, row.line.ctsRtsFlow);
    EXPECT_EQ(line.xonOutput, row.line.xonOutput);
    EXPECT_EQ(line.xonInput, row.line.xonInput);
    EXPECT_EQ(line.dtrOn, row.line.dtrOn);
    EXPECT_EQ(line.rtsOn, row.line.rtsOn);
  }
}

TEST(CommConfig, HandshakeReadBackFromFlags) {
  const struct {
    uint32_t flags;
    int32_t mode;
  } rows[] = {{0, 0}, {fOutX, 1}, {fInX, 0}, {fOutxCtsFlow, 2}, {fOutX | fOutxCtsFlow, 2}, {fRtsControlHigh, 0}};
  for (const auto& row : rows) {
    CommConfigBytes r{};
    SetFlags(r, row.flags);
    EXPECT_EQ(HandshakeFromFlags(r), row.mode) << "flags " << row.flags;
  }
}

}  // namespace
