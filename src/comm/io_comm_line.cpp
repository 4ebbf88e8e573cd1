// IOComm: the serial line configuration and the handshake.
#include <cerrno>

#include "comm/comm_config.h"
#include "comm/io_comm.h"
#include "comm/line_setup.h"
#include "platform/port_device.h"

using namespace commconfig;

CommConfigBytes IOComm::RememberedLineConfig() const {
  CommConfigBytes remembered{};
  if (Settings) Settings->CopyCommConfigOut(remembered.data());
  return remembered;
}

void IOComm::RememberLineConfig() {
  if (Settings) Settings->CopyCommConfigIn(LineConfig.data());
}

// Without a device it answers false and leaves err as it is; a record that ToSerialLine rejects
// gives EINVAL without touching the device.
bool IOComm::ApplyLineConfig(int& err) {
  if (!Device) return false;
  platform::SerialLine line;
  if (!ToSerialLine(LineConfig, line)) {
    err = EINVAL;
    return false;
  }
  return Device->ApplySerialLine(line, err);
}

// Handshake is derived only after ConfigureLine, because for a serial port that call may replace
// the record that was just loaded.
void IOComm::LoadLineConfig() {
  LineConfigLoaded = 1;
  LineConfig = RememberedLineConfig();
  if (Kind == PortKind::Serial) ConfigureLine(nullptr);
  Handshake = HandshakeFromFlags(LineConfig);
}

int IOComm::ConfigureLine(void* /*ownerWindow: the dialog has its own parent*/) {
  if (Kind != PortKind::Serial) return 0;

  Text device = Settings ? Settings->GetPortName() : Name;
  if (!device.empty() && device[0] == u'\\') device.erase(0, 4);
  if (!device.empty() && device.back() == u':') device.pop_back();

  // A line-setup text wins. Otherwise a requested reconfigure opens the dialog once, since the
  // flag is cleared first so that later loads do not ask again. Otherwise the remembered record is
  // used, or the default, which is then stored.
  const bool rememberedEmpty = !Settings || Settings->CommConfigIsEmpty();
  bool chosen = true;  // the configuration comes from a text or from the dialog
  bool ok = false;
  if (!LineSetup.empty()) {
    ok = ApplyLineSetup(LineSetup, LineConfig);
  } else if (ReconfigureRequested == 1) {
    ReconfigureRequested = 0;
    LineConfig = rememberedEmpty ? DefaultCommConfig() : RememberedLineConfig();
    ok = Ui != nullptr && Ui->CommConfigDialog(device, LineConfig);
  } else {
    chosen = false;
    if (rememberedEmpty) {
      LineConfig = DefaultCommConfig();
      RememberLineConfig();
    } else {
      LineConfig = RememberedLineConfig();
    }
  }
  // A chosen record is stored even when it was refused. A failed parse, a cancel, or no Ui at all
  // (the dialog then answers false) clears the store and stores the 9600 8N1 default instead.
  if (chosen) {
    RememberLineConfig();
    if (!ok) {
      if (Settings) Settings->ClearCommConfig();
      LineConfig = DefaultCommConfig();
      RememberLineConfig();
    }
  }
  int err = 0;
  // Errors from applying are not reported: a serial port always gets 1.
  if (Device) ApplyLineConfig(err);
  Handshake = HandshakeFromFlags(LineConfig);
  return 1;
}

int IOComm::SetHandshake(int32_t mode) {
  const int result = SetHandshakeFlags(mode);
  if (Kind == PortKind::Serial && Device) {
    int err = 0;
    ApplyLineConfig(err);
  }
  return result;
}

int IOComm::SetHandshakeFlags(int32_t mode) {
  CommConfigBytes& r = LineConfig;
  // Handshake keeps even an unknown mode, which then answers 0 while the existing flags are still
  // normalised.
  Handshake = mode;
  int result = 1;
  switch (mode) {
    case 0:
      ClearBits(r, fOutxCtsFlow | fDtrControl | fOutX | fInX | fRtsControl);
      break;
    case 1:
      ClearBits(r, fDtrControl | fRtsControl);
      SetBits(r, fOutX);
      break;
    case 2:
      ClearBits(r, fOutX | fInX | fRtsControlLow);
      SetBits(r, fOutxCtsFlow | fRtsControlHigh);
      break;
    default:
      result = 0;
      break;
  }
  SetBits(r, fBinary);
  Set(r, kDcbLength, kDcbSize);
  // XON/XOFF takes precedence: it clears fOutxCtsFlow, so the hardware block below is skipped. For
  // mode 1 it adds fInX and fTXContinueOnXoff plus the 256/100 limits and the XON/XOFF characters.
  if (HasFlag(r, fOutX)) {
    ClearBits(r, fOutxCtsFlow | fDtrControl);
    SetBits(r, fInX | fTXContinueOnXoff);
    SetXonXoffParameters(r, true);
  }
  // With hardware flow, DTR ends up on (mode 1) and DSR is watched as well as CTS.
  if (HasFlag(r, fOutxCtsFlow)) {
    ClearBits(r, fDtrControlHigh | fTXContinueOnXoff | fOutX | fInX);
    SetBits(r, fOutxDsrFlow | fDtrControlLow);
    SetXonXoffParameters(r, false);
  }
  if (!HasFlag(r, fOutX | fOutxCtsFlow)) {
    ClearBits(r, fOutxDsrFlow | fDtrControl | fTXContinueOnXoff | fOutX | fInX);
    SetXonXoffParameters(r, false);
  }
  if (Kind == PortKind::Serial && !HasFlag(r, fOutxCtsFlow)) ClearBits(r, fDtrControl);
  return result;
}

void IOComm::NormaliseLineConfigForOpen() {
  CommConfigBytes& r = LineConfig;
  Set(r, kDcbLength, kDcbSize);
  SetBits(r, fBinary);
  // As in SetHandshakeFlags, fOutX set together with fOutxCtsFlow resolves to XON/XOFF, because
  // this block clears the CTS bit before the next test.
  if (HasFlag(r, fOutX)) {
    SetBits(r, fInX | fTXContinueOnXoff);
    SetXonXoffParameters(r, true);
    ClearBits(r, fOutxCtsFlow | fOutxDsrFlow | fDtrControl | fDsrSensitivity);
  }
  if (HasFlag(r, fOutxCtsFlow)) {
    ClearBits(r, fOutX | fInX | fTXContinueOnXoff);
    SetXonXoffParameters(r, false);
    SetBits(r, fOutxDsrFlow);
    SetDtrControl(r, kControlOn);
  }
  if (!HasFlag(r, fOutX | fOutxCtsFlow)) {
    ClearBits(r, fOutxDsrFlow | fDtrControl | fTXContinueOnXoff | fOutX | fInX);
    SetXonXoffParameters(r, false);
  }
  if (!HasFlag(r, fOutxCtsFlow)) ClearBits(r, fDtrControl);
}
