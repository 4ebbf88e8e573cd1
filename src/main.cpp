/*
 * Program entry: it parses the options once and then runs exactly one mode, chosen in a fixed
 * order. Help and version come first, then usage checks, then the standalone history, settings,
 * port-listing and history-sync commands, then the watch and line modes. After those it tries a
 * window front end when one is built in, and otherwise falls back to a headless run on record.
 * Each mode's return value becomes the process exit status.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/exit_codes.h"
#include "app/inspect_commands.h"
#include "app/program_options.h"
#include "app/single_run.h"
#include "common/diagnostics.h"
#include "platform/program_start.h"
#include "platform/terminal.h"
#include "settings/settings_folder.h"
#include "station/history_command.h"
#include "station/history_sync_command.h"
#include "station/line_run.h"
#include "station/recorded_run.h"
#include "station/watch.h"
#include "ui/download_dlg.h"
#ifdef FWDL_WINDOW_MODULE
#include "app/window_module.h"
#include "discovery/system_port_directory.h"
#endif
#ifdef FWDL_HAVE_WIN32_UI
#include "discovery/system_port_directory.h"
#include "ui/win32/parent_console.h"
#include "ui/win32/win32_front_end.h"
#endif

namespace {

// Our options for machines and scripts run without the window.
[[maybe_unused]] bool WantsHeadless(const ProgramOptions& options) {
  // Any one of these options keeps the run headless, even when a window could be shown.
  return options.headless || options.info || options.events || options.exitCodesPosix || options.stopOnError ||
         options.answer.has_value() || !options.sets.empty();
}

}  // namespace

// Chooses the mode the command line asks for; each mode is an entry of its own.
int main(int argc, char** argv) {
  platform::StartProgram(argc, argv);
  SetProgramName(argc > 0 ? argv[0] : "");
  EscapeDiagnosticsForTerminal(platform::StderrIsTerminal());
  const ProgramOptions options = ParseProgramOptions(argc, argv);
#ifdef FWDL_HAVE_WIN32_UI
  UseParentConsole();
#endif
  if (options.help) {
    std::fputs(UsageText(ProgramName()).c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s\n", ToUtf8(VersionLine()).c_str());
    return 0;
  }
  // Help and version are checked before usage errors, so those two still print and return 0 when
  // other options are invalid.
  if (ReportUsageErrors(options)) return kExitUsage;
  UnattendedStallLimitMs = options.stallLimitMs;

  const bool listsHistory = options.history || options.historyStats;
  // The notice is silenced for the listing commands only when no sets are given alongside them.
  if ((options.settings || options.listPorts || listsHistory) && options.sets.empty()) SilenceSettingsFolderNotice();
  if (listsHistory) return RunHistoryCommand(options);
  if (options.settings) return RunSettingsCommand(options);
  if (options.listPorts) return RunListPortsCommand(options);
  if (options.historySync) return RunHistorySync(options);
  // The standalone commands above return before this check, so they never depend on the events
  // descriptor.
  if (!EventsDescriptorUsable(options)) return kExitUsage;
  // Many printers: the children run the command line, this process only watches them.
  if (options.watch) return RunWatch(options, std::vector<std::string>(argv + 1, argv + argc));
  // Watch and line runs both get the arguments without argv[0].
  if (options.LineRun()) return RunLine(options, std::vector<std::string>(argv + 1, argv + argc));

  PrepareCommandLine(options);
#ifdef FWDL_WINDOW_MODULE
  // If the window module returns false, windowStatus is ignored and control falls through to the
  // Win32 front end or the headless run.
  if (!WantsHeadless(options) && WindowDisplayReachable()) {
    SystemPortDirectory directory;
    int windowStatus = 0;
    if (RunWindowModule(argv[0], directory, windowStatus)) return windowStatus;
  }
#endif
#ifdef FWDL_HAVE_WIN32_UI
  // When the Win32 front end is built in, it takes every run that does not want headless, so the
  // headless run below is then reached only for those that do.
  if (!WantsHeadless(options)) {
    SystemPortDirectory directory;
    return RunWindowed(argv[0], directory);
  }
#endif
  return RunHeadlessOnRecord(options);
}
