/*
 * Runs the program with its Qt window: Qt gets only the program path as arguments, the dialog
 * object is built over the view, and the window shows modally unless the command line asked to
 * exit.
 */
#include "ui/qt/qt_front_end.h"

#include <QApplication>

#include "app/download_app.h"
#include "platform/terminal.h"
#include "ui/qt/program_icon.h"
#include "ui/qt/qt_dialog_view.h"

int RunWindowed(char* programPath, PortDirectory& directory) {
  int argc = 1;
  char* argv[] = {programPath, nullptr};
  QApplication application(argc, argv);
  QApplication::setWindowIcon(ProgramIcon());
  QtDialogView view;
  DialogCommandLine commandLine;
  int status = 0;
  {
    CDownloadDlg dialog(kSettingsFileName, view, &directory, &commandLine);
    view.Attach(dialog);
    view.SetAbortHandler([&dialog] { dialog.OnAbortDownload(); });
    platform::InstallInterruptHandlers(&dialog.Busy);

    CDownloadApp app(dialog);
    app.InitInstance();
    if (!commandLine.ExitRequested()) view.RunModal();
    status = ExitStatus;
  }
  return status;
}
