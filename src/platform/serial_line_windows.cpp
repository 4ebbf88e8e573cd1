// The serial line through the communications API: the DCB set in one go and read back.
#include <windows.h>

#include <cerrno>
#include <cstddef>

#include "comm/comm_config.h"
#include "platform/port_io_windows.h"
#include "platform/win32_errors_windows.h"

namespace platform::win {
namespace {

// The settings file keeps the native record: its layout is this system's COMMCONFIG.
using namespace commconfig;
// The build fails if this system's COMMCONFIG or DCB size or field offsets differ from the
// commconfig layout, so a stored record matches the native structure byte for byte.
static_assert(sizeof(COMMCONFIG) == kCommConfigSize);
static_assert(sizeof(DCB) == kDcbSize);
static_assert(offsetof(COMMCONFIG, dwSize) == kSize.offset);
static_assert(offsetof(COMMCONFIG, wVersion) == kVersion.offset);
static_assert(offsetof(COMMCONFIG, dcb) == kDcbLength.offset);
static_assert(offsetof(COMMCONFIG, dcb.BaudRate) == kBaudRate.offset);
static_assert(offsetof(COMMCONFIG, dcb.wReserved) == kDcbReserved.offset);
static_assert(offsetof(COMMCONFIG, dcb.XonLim) == kXonLim.offset);
static_assert(offsetof(COMMCONFIG, dcb.XoffLim) == kXoffLim.offset);
static_assert(offsetof(COMMCONFIG, dcb.ByteSize) == kByteSize.offset);
static_assert(offsetof(COMMCONFIG, dcb.Parity) == kParity.offset);
static_assert(offsetof(COMMCONFIG, dcb.StopBits) == kStopBits.offset);
static_assert(offsetof(COMMCONFIG, dcb.XonChar) == kXonChar.offset);
static_assert(offsetof(COMMCONFIG, dcb.XoffChar) == kXoffChar.offset);
static_assert(offsetof(COMMCONFIG, dcb.ErrorChar) == kErrorChar.offset);
static_assert(offsetof(COMMCONFIG, dcb.EofChar) == kEofChar.offset);
static_assert(offsetof(COMMCONFIG, dcb.EvtChar) == kEvtChar.offset);
static_assert(offsetof(COMMCONFIG, dcb.wReserved1) == kDcbReserved1.offset);
static_assert(offsetof(COMMCONFIG, dwProviderSubType) == kProviderSubType.offset);
static_assert(offsetof(COMMCONFIG, dwProviderOffset) == kProviderOffset.offset);
static_assert(offsetof(COMMCONFIG, dwProviderSize) == kProviderSize.offset);
static_assert(offsetof(COMMCONFIG, wcProviderData) == kProviderData.offset);
// dcb.Parity below is a plain cast of Parity, which relies on these values.
static_assert(NOPARITY == 0 && ODDPARITY == 1 && EVENPARITY == 2 && MARKPARITY == 3 && SPACEPARITY == 4);
static_assert(ONESTOPBIT == 0 && TWOSTOPBITS == 2);

}  // namespace

bool ApplySerialLineToHandle(HANDLE handle, const SerialLine& line, int& err) {
  // GetCommState fills every field first, so the fields not set below keep the driver's values.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(handle, &dcb)) {
    err = LastErrno();
    return false;
  }
  dcb.BaudRate = line.baud;
  dcb.ByteSize = line.dataBits;
  dcb.Parity = static_cast<BYTE>(line.parity);
  // fParity enables parity checking of received bytes whenever any parity is chosen.
  dcb.fParity = line.parity != Parity::None;
  dcb.StopBits = line.twoStopBits ? TWOSTOPBITS : ONESTOPBIT;
  // fBinary must be TRUE on Windows, which supports only binary mode.
  dcb.fBinary = TRUE;
  dcb.fOutxCtsFlow = line.ctsRtsFlow;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  // Under CTS/RTS flow the driver drives RTS by handshake and rtsOn is ignored; otherwise RTS
  // follows rtsOn.
  dcb.fRtsControl = line.ctsRtsFlow ? RTS_CONTROL_HANDSHAKE : line.rtsOn ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
  dcb.fDtrControl = line.dtrOn ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  dcb.fOutX = line.xonOutput;
  dcb.fInX = line.xonInput;
  dcb.XonChar = kXonCharValue;
  dcb.XoffChar = kXoffCharValue;
  dcb.XonLim = kXonLimValue;
  dcb.XoffLim = kXoffLimValue;
  // With fTXContinueOnXoff, sending goes on after XOFF has been sent. fAbortOnError FALSE keeps a
  // line error from cancelling reads and writes.
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fAbortOnError = FALSE;
  if (!SetCommState(handle, &dcb)) {
    err = LastErrno();
    return false;
  }
  // The state is read back because a driver may accept SetCommState yet hold other values.
  DCB now{};
  now.DCBlength = sizeof now;
  if (!GetCommState(handle, &now)) {
    err = LastErrno();
    return false;
  }
  // A pty behind Wine's port keeps 8 data bits without parity, as on Linux: not compared.
  if (now.BaudRate != dcb.BaudRate || now.StopBits != dcb.StopBits) {
    // Only the baud rate and stop bits are compared; a mismatch reports EINVAL, as the Linux path
    // does.
    err = EINVAL;
    return false;
  }
  return true;
}

}  // namespace platform::win
