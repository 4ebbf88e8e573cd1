// The unattended port actions of the command line's first pass.
#include "app/port_actions.h"

#include "comm/port_diagnostics.h"
#include "common/clock.h"
#include "common/diagnostics.h"
#include "protocol/command_table.h"
#include "protocol/protocol_texts.h"
#include "ui/download_dlg.h"

namespace {

constexpr char16_t kNoPortForReset[] =
    u"I/O Port not specified, or I/O Port not specified before Reset printer request.";
constexpr char16_t kNoPortForSetup[] =
    u"I/O Port not specified, or I/O Port not specified before port setup request.";
constexpr char16_t kNoPortForHandshake[] =
    u"I/O Port not specified, or I/O Port not specified before handshaking setup request.";
constexpr const char16_t* kRequestFailed = kTextClosingPort;
constexpr char16_t kSerialOnly[] = u"Setup is only done on standard serial ports.";

constexpr uint32_t kAfterResetMs = 1000;

// Opens the stored port with its current configuration; reports and closes on failure.
bool OpenStoredPort(CDownloadDlg& dialog, const char16_t* noPortText) {
  const Text& portName = dialog.settings.GetPortName();
  if (portName.empty()) {
    Diagnose(portdiag::NoPortChosen());
    dialog.Events().Failure(RunReason::NoPort);
    dialog.ShowMessage(noPortText);
    return false;
  }
  if (dialog.port.Open(portName, u"", false) == 0) {
    dialog.Events().Failure(OpenFailureReason(dialog.port));
    dialog.port.Close();
    dialog.ShowMessage(kRequestFailed);
    return false;
  }
  return true;
}

// Line setup and handshake are for serial ports only; anything else is closed again.
bool RefuseUnlessSerial(CDownloadDlg& dialog) {
  if (dialog.port.GetKind() == PortKind::Serial) return false;
  dialog.Events().Failure(RunReason::NotSerial);
  dialog.ShowMessage(kSerialOnly);
  dialog.port.Close();
  return true;
}

}  // namespace

int ResetPrinterAction(CDownloadDlg& dialog) {
  PortClaimHold claim(dialog.port);
  if (!OpenStoredPort(dialog, kNoPortForReset)) return 0;
  // One character per byte, as the reset goes out through the text path.
  const Text sequence(kResetSequence.begin(), kResetSequence.end());
  if (dialog.port.OutputText(sequence) == 0) {
    dialog.Events().Failure(RunReason::PortWriteFailed);
    dialog.port.Close();
    dialog.ShowMessage(kRequestFailed);
    return 0;
  }
  dialog.port.Close();
  SleepMs(kAfterResetMs);
  return 1;
}

int PortSetupAction(CDownloadDlg& dialog, const Text& setup) {
  PortClaimHold claim(dialog.port);
  if (!OpenStoredPort(dialog, kNoPortForSetup)) return 0;
  if (RefuseUnlessSerial(dialog)) return 0;
  dialog.port.Close();
  // New line parameters go out without XON/XOFF.
  if (dialog.port.GetHandshake() == 1) dialog.port.SetHandshake(0);
  dialog.port.Open(dialog.settings.GetPortName(), setup, true);
  const int answer = dialog.port.ConfigureLine(nullptr);
  dialog.port.Close();
  return answer;
}

int HandshakeAction(CDownloadDlg& dialog, const Text& value) {
  PortClaimHold claim(dialog.port);
  if (!OpenStoredPort(dialog, kNoPortForHandshake)) return 0;
  if (RefuseUnlessSerial(dialog)) return 0;
  dialog.port.Close();
  dialog.port.Open(dialog.settings.GetPortName(), value, true);
  // Every keyword found applies, in this order, so the last one found wins.
  const Text lowered = AsciiLowered(value);
  if (lowered.find(u"hardware") != Text::npos) dialog.port.SetHandshake(2);
  if (lowered.find(u"xon") != Text::npos) dialog.port.SetHandshake(1);
  if (lowered.find(u"none") != Text::npos) dialog.port.SetHandshake(0);
  dialog.port.Close();
  return 1;
}

int ReadFileAction(CDownloadDlg& dialog, const Text& path) {
  dialog.settings.SetFilePath(path);
  dialog.RepaintNow();
  return 1;
}
