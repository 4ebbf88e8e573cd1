#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/command_line.h"
#include "app/download_app.h"
#include "app/info_command.h"
#include "app/list_ports.h"
#include "comm/io_comm.h"
#include "app/program_options.h"
#include "discovery/system_port_directory.h"
#include "platform/terminal.h"
#include "ui/console/console_view.h"
#include "ui/download_dlg.h"
#ifdef FWDL_HAVE_QT
#include "ui/qt/qt_front_end.h"
#endif

namespace {

[[maybe_unused]] bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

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

  SystemPortDirectory directory;
  if (options.listPorts) {
    // Only reads: no command-line pass runs and the settings are not written back.
    SettingsStore settings;
    settings.Load(kSettingsFileName);
    IOComm port;
    port.SetSettings(&settings);
    port.SetDirectory(&directory);
    return ListPorts(port, options.json, std::cout);
  }

  SetCommandLineArguments(options.arguments);
#ifdef FWDL_HAVE_QT
  if (!options.headless && !options.info && DisplayAvailable()) return RunWindowed(argv[0], directory);
#endif
  ConsoleView view;
  DialogCommandLine commandLine;
  int status = 0;
  {
    CDownloadDlg dialog(kSettingsFileName, view, &directory, &commandLine);
    view.SetAbortHandler([&dialog] { dialog.OnAbortDownload(); });
    platform::InstallInterruptHandlers(&dialog.Busy);

    if (options.info) {
      // The stored port (or the one given with -port:) is what the selector would show.
      view.CreateWindow();
      view.SetControlText(kIdPortCombo, dialog.settings.GetPortName());
      status = RunInfoCommand(dialog, std::cout);
      view.FinishStatusLine();
      return status;
    }

    CDownloadApp app(dialog);
    app.InitInstance();
    // Headless, the dialog is never shown: it ends as if closed at once.
    if (!commandLine.ExitRequested()) dialog.OnCloseRequest();
    status = ExitStatus;
    view.FinishStatusLine();
  }
  return status;
}
