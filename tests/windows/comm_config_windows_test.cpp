// The settings file's line record is this system's COMMCONFIG, flag bits included.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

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
