#include <cstdio>
#include <iostream>

#include "app/command_line.h"
#include "app/download_app.h"
#include "app/program_options.h"
#include "platform/terminal.h"
#include "ui/console/console_view.h"
#include "ui/download_dlg.h"

int main(int argc, char** argv) {
  const ProgramOptions options = ParseProgramOptions(argc, argv);
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s\n", ToUtf8(VersionLine()).c_str());
    return 0;
  }
  for (const auto& unknown : options.unknown) std::fprintf(stderr, "download: unknown option %s (see --help)\n", unknown.c_str());
  if (!options.unknown.empty()) return 2;

  SetCommandLineArguments(options.arguments);
  ConsoleView view;
  DialogCommandLine commandLine;
  int status = 0;
  {
    CDownloadDlg dialog(kSettingsFileName, view, nullptr, &commandLine);
    view.SetAbortHandler([&dialog] { dialog.OnAbortDownload(); });
    platform::InstallInterruptHandlers(&dialog.Busy);

    CDownloadApp app(dialog);
    app.InitInstance();
    // Headless, the dialog is never shown: it ends as if closed at once.
    if (!commandLine.ExitRequested()) dialog.OnCloseRequest();
    status = ExitStatus;
    view.FinishStatusLine();
  }
  return status;
}
