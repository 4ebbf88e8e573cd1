#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <iostream>

#include "app/command_line.h"
#include "app/download_app.h"
#include "app/info_command.h"
#include "app/list_ports.h"
#include "comm/io_comm.h"
#include "common/diagnostics.h"
#include "app/program_options.h"
#include "discovery/system_port_directory.h"
#include "platform/program_start.h"
#include "platform/terminal.h"
#include "ui/console/console_view.h"
#include "ui/download_dlg.h"
#ifdef FWDL_HAVE_QT
#include "ui/qt/qt_front_end.h"
#endif
#ifdef FWDL_HAVE_WIN32_UI
#include "ui/win32/parent_console.h"
#include "ui/win32/win32_front_end.h"
#endif

namespace {

// A display the window can reach: DISPLAY or WAYLAND_DISPLAY set. A platform chosen with
// QT_QPA_PLATFORM is then taken as it is; otherwise a local X display or a Wayland socket that
// is not there (a stale variable) means headless, since the toolkit would end the program.
[[maybe_unused]] bool DisplayAvailable() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x11 = std::getenv("DISPLAY");
  const bool haveWayland = wayland && *wayland;
  const bool haveX11 = x11 && *x11;
  if (!haveWayland && !haveX11) return false;
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return true;
  if (haveWayland) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string socket = wayland[0] == '/' ? wayland : std::string(runtime ? runtime : "") + "/" + wayland;
    if (std::filesystem::exists(socket)) return true;
  }
  if (!haveX11) return false;
  const std::string display = x11;
  const auto colon = display.rfind(':');
  const std::string host = colon == std::string::npos ? "" : display.substr(0, colon);
  if (!host.empty() && host != "unix") return true;  // a remote display cannot be checked cheaply
  const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
  return std::filesystem::exists("/tmp/.X11-unix/X" + number);
}

}  // namespace

int main(int argc, char** argv) {
  platform::StartProgram(argc, argv);
  const ProgramOptions options = ParseProgramOptions(argc, argv);
#ifdef FWDL_HAVE_WIN32_UI
  UseParentConsole();
#endif
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s\n", ToUtf8(VersionLine()).c_str());
    return 0;
  }
  for (const auto& unknown : options.unknown) std::fprintf(stderr, "download: unknown option %s (see --help)\n", unknown.c_str());
  for (const auto& invalid : options.invalid) std::fprintf(stderr, "download: bad value in %s (see --help)\n", invalid.c_str());
  if (!options.unknown.empty() || !options.invalid.empty()) return 2;
  UnattendedStallLimitMs = options.stallLimitMs;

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
  DiagnoseArguments();
#ifdef FWDL_HAVE_QT
  if (!options.headless && !options.info && DisplayAvailable()) return RunWindowed(argv[0], directory);
#endif
#ifdef FWDL_HAVE_WIN32_UI
  if (!options.headless && !options.info) return RunWindowed(argv[0], directory);
#endif
  ConsoleView view;
  DialogCommandLine commandLine;
  int status = 0;
  {
    CDownloadDlg dialog(kSettingsFileName, view, &directory, &commandLine);
    view.SetAbortHandler([&dialog] { dialog.OnAbortDownload(); });
    // A diagnostic starts on a line of its own, below the live status line.
    ScopedDiagnosticSink diagnostics([&view](const std::string& line) {
      view.FinishStatusLine();
      WriteDiagnosticLine(line);
    });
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
