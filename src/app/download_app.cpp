#include "app/download_app.h"

#include "app/port_actions.h"
#include "common/clock.h"
#include "ui/message_channel.h"

namespace {

class DialogActions : public CommandLineActions {
 public:
  explicit DialogActions(CDownloadDlg& dialog) : dialog_(dialog) {}
  void Reset() override { ResetPrinterAction(dialog_); }
  void PortSetup(const Text& value) override { PortSetupAction(dialog_, value); }
  void Handshake(const Text& value) override { HandshakeAction(dialog_, value); }
  void ReadFile(const Text& value) override { ReadFileAction(dialog_, value); }
  void SetPort(const Text& value) override { dialog_.settings.SetPortName(value); }
  void SetQuietMode(int32_t mode) override { QuietMode = mode; }
  void Delay(int32_t ms) override { SleepMs(static_cast<uint32_t>(ms)); }
  void Flash() override { dialog_.DownloadFirmware(); }
  int Verify(const Text& expected) override { return dialog_.VerifyFirmwareRevision(expected); }
  void ShowMessage(const Text& text) override { dialog_.ShowMessage(text); }

 private:
  CDownloadDlg& dialog_;
};

}  // namespace

void DialogCommandLine::RunFirstPass(CDownloadDlg& dialog) {
  DialogActions actions(dialog);
  RunCommandLinePass(actions);
}

void DialogCommandLine::RunSecondPass(CDownloadDlg& dialog) {
  FirstPass = false;
  DialogActions actions(dialog);
  exitRequested_ = !RunCommandLinePass(actions);
}

bool CDownloadApp::InitInstance() {
  dialog_.OnInitDialog();
  return false;
}
