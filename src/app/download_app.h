#pragma once
// The application: runs the dialog's command-line passes over the dialog and shows it.
#include <functional>

#include "app/command_line.h"
#include "ui/download_dlg.h"

class RunRecorder;

// What our own options add to the passes.
struct RunOptions {
  // Records every job as a step; none: nothing is recorded.
  RunRecorder* recorder = nullptr;
  // Runs once the settings are loaded, before the first pass acts.
  std::function<void(CDownloadDlg&)> beforeFirstPass;
  // A step that fails ends the command line: no option after it acts, in either pass. An
  // interrupt always does.
  bool stopOnError = false;
};

// The options' actions, carried out on the one dialog object.
class DialogCommandLine : public CommandLineHook {
 public:
  DialogCommandLine() = default;
  explicit DialogCommandLine(RunOptions options) : options_(std::move(options)) {}
  void RunFirstPass(CDownloadDlg& dialog) override;
  void RunSecondPass(CDownloadDlg& dialog) override;
  bool ExitRequested() const override { return exitRequested_; }
  int ExitStatusValue() const override { return ExitStatus; }
  // A failed step ended the command line (--stop-on-error).
  bool Stopped() const { return stopped_; }

 private:
  // After an interrupt: the program ends (ExitRequested) with status 0, the run aborted.
  void EndIfAborted();

  RunOptions options_;
  bool exitRequested_ = false;
  bool stopped_ = false;
};

class CDownloadApp {
 public:
  explicit CDownloadApp(CDownloadDlg& dialog) : dialog_(dialog) {}
  // Initialises the dialog, which runs the command line's second pass. The program ends when
  // it returns (false: there is no message loop of the application's own).
  bool InitInstance();
  int VerifyFirmwareRevision(const Text& expected) { return dialog_.VerifyFirmwareRevision(expected); }

 private:
  CDownloadDlg& dialog_;
};
