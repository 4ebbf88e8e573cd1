#pragma once
// The application: runs the dialog's command-line passes over the dialog and shows it.
#include "app/command_line.h"
#include "ui/download_dlg.h"

// The options' actions, carried out on the one dialog object.
class DialogCommandLine : public CommandLineHook {
 public:
  void RunFirstPass(CDownloadDlg& dialog) override;
  void RunSecondPass(CDownloadDlg& dialog) override;
  bool ExitRequested() const override { return exitRequested_; }
  int ExitStatusValue() const override { return ExitStatus; }

 private:
  bool exitRequested_ = false;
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
