// The settings file's line record is this system's COMMCONFIG, flag bits included.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "comm/comm_config.h"
#include "comm/line_setup.h"

namespace {

COMMCONFIG Native(const CommConfigBytes& record) {
  COMMCONFIG native{};
  static_assert(sizeof native == sizeof record);
  std::memcpy(&native, record.data(), sizeof native);
  return native;
}

TEST(WindowsCommConfig, TheDefaultRecordReadsAsTheNativeStructure) {
  const COMMCONFIG native = Native(commconfig::DefaultCommConfig());
  EXPECT_EQ(native.dwSize, sizeof(COMMCONFIG));
  EXPECT_EQ(native.dcb.DCBlength, sizeof(DCB));
  EXPECT_EQ(native.dcb.BaudRate, 9600u);
  EXPECT_EQ(native.dcb.ByteSize, 8);
  EXPECT_EQ(native.dcb.Parity, NOPARITY);
  EXPECT_EQ(native.dcb.StopBits, ONESTOPBIT);
  EXPECT_EQ(native.dcb.fBinary, 1u);
  EXPECT_EQ(native.dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
  EXPECT_EQ(native.dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
  EXPECT_EQ(native.dcb.fOutX, 0u);
  EXPECT_EQ(native.dcb.fOutxCtsFlow, 0u);
}

TEST(WindowsCommConfig, ALineSetupTextSetsTheNativeFields) {
  CommConfigBytes record = commconfig::DefaultCommConfig();
  ASSERT_TRUE(ApplyLineSetup(u"baud=19200 parity=E data=7 stop=2 xon=on octs=on rts=hs dtr=off", record));
  const COMMCONFIG native = Native(record);
  EXPECT_EQ(native.dcb.BaudRate, 19200u);
  EXPECT_EQ(native.dcb.Parity, EVENPARITY);
  EXPECT_EQ(native.dcb.ByteSize, 7);
  EXPECT_EQ(native.dcb.StopBits, TWOSTOPBITS);
  EXPECT_EQ(native.dcb.fOutX, 1u);
  EXPECT_EQ(native.dcb.fInX, 1u);
  EXPECT_EQ(native.dcb.fOutxCtsFlow, 1u);
  EXPECT_EQ(native.dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_HANDSHAKE));
  EXPECT_EQ(native.dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
}

}  // namespace

// Our line-setup parser against the platform's own (BuildCommDCBW), row by row, from two
// starting records: the default one and one with every flow control on. Each row names the
// DCB fields where the two are allowed to differ, and why; every other field must agree.
class LineSetupAgainstThePlatform : public ::testing::Test {
 protected:
  static CommConfigBytes EverythingOn() {
    CommConfigBytes record = commconfig::DefaultCommConfig();
    using namespace commconfig;
    SetBits(record, fOutX | fInX | fOutxCtsFlow | fOutxDsrFlow | fDsrSensitivity | fParity);
    SetDtrControl(record, kControlHandshake);
    SetRtsControl(record, kControlToggle);
    Set(record, kByteSize, 7);
    Set(record, kParity, EVENPARITY);
    Set(record, kStopBits, ONE5STOPBITS);
    return record;
  }

  // The names of the DCB fields that differ, in order, blank-separated; "result" when one
  // accepted the text and the other refused it.
  static std::string Differences(const CommConfigBytes& start, TextView text) {
    CommConfigBytes ours = start;
    const bool ourAnswer = ApplyLineSetup(text, ours);
    DCB platform = Native(start).dcb;
    const std::wstring wide(text.begin(), text.end());
    const bool platformAnswer = BuildCommDCBW(wide.c_str(), &platform) != FALSE;
    const DCB mine = Native(ours).dcb;
    std::string out;
    const auto differ = [&out](bool different, const char* name) {
      if (different) out += (out.empty() ? "" : " ") + std::string(name);
    };
    differ(ourAnswer != platformAnswer, "result");
    differ(mine.BaudRate != platform.BaudRate, "BaudRate");
    differ(mine.ByteSize != platform.ByteSize, "ByteSize");
    differ(mine.Parity != platform.Parity, "Parity");
    differ(mine.StopBits != platform.StopBits, "StopBits");
    differ(mine.fBinary != platform.fBinary, "fBinary");
    differ(mine.fParity != platform.fParity, "fParity");
    differ(mine.fOutX != platform.fOutX, "fOutX");
    differ(mine.fInX != platform.fInX, "fInX");
    differ(mine.fOutxCtsFlow != platform.fOutxCtsFlow, "fOutxCtsFlow");
    differ(mine.fOutxDsrFlow != platform.fOutxDsrFlow, "fOutxDsrFlow");
    differ(mine.fDsrSensitivity != platform.fDsrSensitivity, "fDsrSensitivity");
    differ(mine.fDtrControl != platform.fDtrControl, "fDtrControl");
    differ(mine.fRtsControl != platform.fRtsControl, "fRtsControl");
    differ(mine.fTXContinueOnXoff != platform.fTXContinueOnXoff, "fTXContinueOnXoff");
    differ(mine.XonLim != platform.XonLim || mine.XoffLim != platform.XoffLim, "limits");
    differ(mine.XonChar != platform.XonChar || mine.XoffChar != platform.XoffChar, "characters");
    return out;
  }
};

TEST_F(LineSetupAgainstThePlatform, EveryRowAgreesOrSaysWhy) {
  // Ours switches these off where the text leaves them unnamed; Wine leaves them.
  constexpr char kUnnamedFlowOff[] = "fOutX fInX fOutxCtsFlow fOutxDsrFlow fDsrSensitivity fDtrControl fRtsControl";
  struct Row {
    const char16_t* text;
    std::string fromDefault;       // fields allowed to differ from the default record
    std::string fromEverythingOn;  // ... from the record with every flow control on
  };
  const Row rows[] = {
      // The program's own texts and the documented keys. From every flow control on, ours
      // switches what the text leaves unnamed off, as documented ("by default, BuildCommDCB
      // disables XON/XOFF and hardware flow control"); Wine leaves it as it was.
      {u"baud=19200 parity=N data=8 stop=2", "", kUnnamedFlowOff},
      {u"BAUD=9600 PARITY=e DATA=7 STOP=1", "", kUnnamedFlowOff},
      {u"baud=460800 parity=O data=5 stop=1.5", "", kUnnamedFlowOff},
      {u"baud=115200 parity=M data=6 stop=1", "", kUnnamedFlowOff},
      {u"baud=57600 parity=S data=8 stop=2", "", kUnnamedFlowOff},
      {u"baud=4000000000 parity=n data=8 stop=1", "", kUnnamedFlowOff},
      // Documented: 110 baud gets two stop bits.
      {u"baud=110", "", kUnnamedFlowOff},
      // A text without stop=: Wine sets one stop bit; ours changes only what the text names,
      // as documented.
      {u"baud=9600", "", "StopBits " + std::string(kUnnamedFlowOff)},
      {u"parity=E", "", "StopBits " + std::string(kUnnamedFlowOff)},
      {u"xon=on", "", "StopBits fOutxCtsFlow fOutxDsrFlow fDsrSensitivity fDtrControl fRtsControl"},
      {u"xon=off", "", "StopBits fOutxCtsFlow fOutxDsrFlow fDsrSensitivity fDtrControl fRtsControl"},
      {u"octs=on", "", "StopBits fOutX fInX fOutxDsrFlow fDsrSensitivity fDtrControl fRtsControl"},
      {u"odsr=on", "", "StopBits fOutX fInX fOutxCtsFlow fDsrSensitivity fDtrControl fRtsControl"},
      {u"idsr=on", "", "StopBits fOutX fInX fOutxCtsFlow fOutxDsrFlow fDtrControl fRtsControl"},
      {u"dtr=on", "", "StopBits fOutX fInX fOutxCtsFlow fOutxDsrFlow fDsrSensitivity fRtsControl"},
      {u"dtr=off", "", "StopBits fOutX fInX fOutxCtsFlow fOutxDsrFlow fDsrSensitivity fRtsControl"},
      // Documented values Wine refuses: dtr=hs, rts=hs, rts=tg.
      {u"dtr=hs", "result fDtrControl", "result fOutX fInX fOutxCtsFlow fOutxDsrFlow fDsrSensitivity fRtsControl"},
      {u"rts=on", "", "StopBits fOutX fInX fOutxCtsFlow fOutxDsrFlow fDsrSensitivity fDtrControl"},
      {u"rts=off", "", "StopBits fOutX fInX fOutxCtsFlow fOutxDsrFlow fDsrSensitivity fDtrControl"},
      {u"rts=hs", "result fRtsControl", "result " + std::string(kUnnamedFlowOff)},
      {u"rts=tg", "result fRtsControl", "result fOutX fInX fOutxCtsFlow fOutxDsrFlow fDsrSensitivity fDtrControl"},
      // Time-outs only: no DCB field.
      {u"to=on", "", "StopBits " + std::string(kUnnamedFlowOff)},
      {u"to=off", "", "StopBits " + std::string(kUnnamedFlowOff)},
      // Every key at once (Wine refuses it for rts=hs).
      {u"baud=19200 parity=E data=7 stop=2 xon=on octs=on rts=hs dtr=off odsr=on idsr=on", "result BaudRate ByteSize Parity StopBits " + std::string(kUnnamedFlowOff), "result BaudRate StopBits fDtrControl fRtsControl"},
      {u"baud=19200  parity=N   data=8 stop=2", "", kUnnamedFlowOff},
      // Documented: a device name before the items, ignored.
      {u"COM1: baud=9600 parity=N data=8 stop=1", "", kUnnamedFlowOff},
      {u"com12:baud=9600", "", "StopBits " + std::string(kUnnamedFlowOff)},
      // The mode command's older form, which the platform also takes: ours takes only the
      // key=value form.
      {u"96,n,8,1", "result", "result ByteSize Parity StopBits fOutX fInX fOutxCtsFlow fOutxDsrFlow fDtrControl fRtsControl"},
      // A speed of 0 is no line setting: ours refuses it (the platform's SetCommConfig would).
      {u"baud=0", "result BaudRate", "result BaudRate StopBits"},
      // Blanks: Wine refuses a leading blank and tabs; ours takes any run of blanks or tabs
      // between and around the items.
      {u" baud=9600", "result", "result " + std::string(kUnnamedFlowOff)},
      {u"baud=19200\tparity=N", "result BaudRate", "result BaudRate Parity " + std::string(kUnnamedFlowOff)},
      // Refused by both.
      {u"baud=19200parity=N", "", ""},
      {u"baud= 9600", "", ""},
      {u"baud=9600,data=8", "", ""},
      {u"data=4", "", ""},
      {u"data=9", "", ""},
      {u"stop=0", "", ""},
      {u"stop=1.501", "", ""},
      {u"stop=3", "", ""},
      {u"parity=no", "", ""},
      {u"xon=yes", "", ""},
      {u"dtr=tg", "", ""},
      {u"speed=9600", "", ""},
      {u"baud", "", ""},
      // An empty text: the platform accepts it (and sets one stop bit); ours refuses it, and the
      // program never applies one (an empty setup keeps the configuration held).
      {u"", "result", "result StopBits"},
  };
  for (const Row& row : rows) {
    const std::string text = ToUtf8(Text(row.text));
    EXPECT_EQ(Differences(commconfig::DefaultCommConfig(), row.text), row.fromDefault) << "\"" << text << "\" from the default";
    EXPECT_EQ(Differences(EverythingOn(), row.text), row.fromEverythingOn) << "\"" << text << "\" from everything on";
  }
}
