#include "app/download_app.h"

#include "app/port_actions.h"
#include "app/run_recorder.h"
#include "common/clock.h"
#include "ui/message_channel.h"

namespace {

class DialogActions : public CommandLineActions {
 public:
  DialogActions(CDownloadDlg& dialog, const RunOptions& options, bool& stopped)
      : dialog_(dialog), options_(options), stopped_(stopped) {}
  void Reset() override { Step("reset", [&] { return ResetPrinterAction(dialog_); }); }
  void PortSetup(const Text& value) override { Step("port_setup", [&] { return PortSetupAction(dialog_, value); }); }
  void Handshake(const Text& value) override { Step("handshake", [&] { return HandshakeAction(dialog_, value); }); }
  void ReadFile(const Text& value) override { ReadFileAction(dialog_, value); }
  void SetPort(const Text& value) override { dialog_.settings.SetPortName(value); }
  void SetQuietMode(int32_t mode) override { QuietMode = mode; }
  void Delay(int32_t ms) override { SleepMs(static_cast<uint32_t>(ms)); }
  void Flash() override { Step("flash", [&] { return dialog_.DownloadFirmware(); }); }
  int Verify(const Text& expected) override {
    return Step("verify", [&] { return dialog_.VerifyFirmwareRevision(expected); });
  }
  // The command line's own texts: after an interrupt a cut-short -verify: has no verdict.
  void ShowMessage(const Text& text) override {
    if (!RunAbortRequested()) dialog_.ShowMessage(text);
  }
  // An interrupt ends the command line: no option after the one it cut short acts.
  bool Stopped() const override { return stopped_ || RunAbortRequested(); }

 private:
  template <typename Job>
  int Step(const char* name, Job job) {
    if (!options_.recorder) return job();
    options_.recorder->BeginStep(name);
    const int result = job();
    // A job the interrupt cut short failed because of it, whatever it ran into.
    if (result == 0 && RunAbortRequested()) options_.recorder->Failure(RunReason::Aborted);
    const StepResult& step = options_.recorder->EndStep(result != 0);
    if (!step.ok() && options_.stopOnError) stopped_ = true;
    return result;
  }

  CDownloadDlg& dialog_;
  const RunOptions& options_;
  bool& stopped_;
};

}  // namespace

void DialogCommandLine::RunFirstPass(CDownloadDlg& dialog) {
  if (options_.beforeFirstPass) options_.beforeFirstPass(dialog);
  if (!RunAbortRequested()) {
    DialogActions actions(dialog, options_, stopped_);
    RunCommandLinePass(actions);
  }
  EndIfAborted();
}

void DialogCommandLine::RunSecondPass(CDownloadDlg& dialog) {
  FirstPass = false;
  if (!stopped_ && !exitRequested_ && !RunAbortRequested()) {
    DialogActions actions(dialog, options_, stopped_);
    exitRequested_ = !RunCommandLinePass(actions);
  }
  EndIfAborted();
}

void DialogCommandLine::EndIfAborted() {
  if (!RunAbortRequested()) return;
  // The program ends here, window or not, and its status never says "matched": a revision
  // checked before the interrupt does not vouch for a run the operator ended.
  exitRequested_ = true;
  ExitStatus = 0;
  if (options_.recorder) options_.recorder->Summary().aborted = true;
}

bool CDownloadApp::InitInstance() {
  dialog_.OnInitDialog();
  return false;
}
