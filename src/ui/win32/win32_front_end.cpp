#include "ui/win32/win32_front_end.h"

#include "ui/win32/win32_api.h"

#include <commctrl.h>

#include "app/download_app.h"
#include "platform/terminal.h"
#include "ui/win32/win32_dialog_view.h"

int RunWindowed(char* /*programPath*/, PortDirectory& directory) {
  // The trackbar is a common control; its class is registered here.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  Win32DialogView view(GetModuleHandleW(nullptr));
  DialogCommandLine commandLine;
  int status = 0;
  {
    // Built before any window exists: the first pass's boxes have no owner.
    CDownloadDlg dialog(kSettingsFileName, view, &directory, &commandLine);
    view.Attach(dialog);
    view.SetAbortHandler([&dialog] { dialog.OnAbortDownload(); });
    platform::InstallInterruptHandlers(&dialog.Busy);

    view.Create();
    CDownloadApp app(dialog);
    app.InitInstance();
    if (!commandLine.ExitRequested()) view.RunModal();
    status = ExitStatus;
  }
  return status;
}
