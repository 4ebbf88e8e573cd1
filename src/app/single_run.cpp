#include "app/single_run.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/download_app.h"
#include "app/exit_codes.h"
#include "app/info_command.h"
#include "app/ndjson_events.h"
#include "app/run_recorder.h"
#include "app/run_start.h"
#include "app/settings_edit.h"
#include "comm/io_comm.h"
#include "common/diagnostics.h"
#include "discovery/system_port_directory.h"
#include "platform/descriptor_output.h"
#include "platform/program_start.h"
#include "platform/terminal.h"
#include "settings/settings_folder.h"
#include "settings/settings_trust.h"
#include "ui/console/console_view.h"
#include "ui/download_dlg.h"
#include "ui/message_channel.h"

bool EventsDescriptorUsable(const ProgramOptions& options) {
  if (!options.events || platform::DescriptorWritable(options.eventsFd)) return true;
  Diagnose("--events-fd=" + std::to_string(options.eventsFd) + ": the descriptor is not open for writing");
  return false;
}

void PrepareCommandLine(const ProgramOptions& options) {
  SetCommandLineArguments(options.arguments);
  DiagnoseArguments();
}

int RunHeadless(const ProgramOptions& options, HeadlessRunFacts* facts) {
  std::unique_ptr<NdjsonEvents> events;
  if (options.events) events = NdjsonEvents::ForDescriptor(options.eventsFd);
  SystemPortDirectory directory;
  // Standard output carries the events or the JSON answer alone; messages go to the status stream.
  const bool stdoutTaken = (events && options.eventsFd == 1) || (options.info && options.json);
  ConsoleView view(ConsoleView::Streams{stdoutTaken ? stderr : stdout, stderr, platform::StderrIsTerminal(),
                                        stdoutTaken ? platform::StderrIsTerminal() : platform::StdoutIsTerminal()});
  RunRecorder recorder(events.get());
  view.SetFixedAnswer(options.answer);
  view.SetEvents(&recorder);

  std::optional<std::string> startDevice;
  std::optional<RunStart> described;
  FirstPassTargets firstTargets;
  RunOptions runOptions;
  runOptions.recorder = &recorder;
  runOptions.stopOnError = options.stopOnError;
  runOptions.beforeFirstPass = [&](CDownloadDlg& dialog) {
    dialog.SetEvents(&recorder);
    for (const SettingChange& change : options.sets) ApplySettingChange(dialog.settings, change);
    const FirstPassTargets given = PreviewFirstPass({}, {});
    ReportWithheldChoices(dialog.settings, !given.port.empty(), !given.file.empty());
    NoMessagesCopy = dialog.settings.GetNoMessages();
    if (options.arguments.empty() && dialog.settings.GetPortName().empty() && dialog.settings.GetFilePath().empty())
      std::fputs(FirstRunHint(ProgramName()).c_str(), stderr);
    const FirstPassTargets targets = PreviewFirstPass(dialog.settings.GetPortName(), dialog.settings.GetFilePath());
    firstTargets = targets;
    const bool storedFile = !targets.file.empty() && FlashesStoredBootFile();
    if (!events && !storedFile) return;
    const RunStart start = DescribeRunStart(dialog.port, targets.port, targets.file);
    if (storedFile) Diagnose(StoredBootFileNote(start));
    described = start;
    if (!events) return;
    startDevice = start.device;
    events->Start(start);
  };
  DialogCommandLine commandLine(runOptions);
  int status = 0;
  // From the settings' load to their save an interrupt is the abort request.
  platform::InstallRunInterruptHandlers();
  {
    CDownloadDlg dialog(kSettingsFileName, view, &directory, &commandLine);
    view.SetAbortHandler([&dialog] { dialog.OnAbortDownload(); });
    // A diagnostic starts on a line of its own, below the live status line.
    ScopedDiagnosticSink diagnostics([&view](const std::string& line) {
      view.FinishStatusLine();
      WriteDiagnosticLine(line);
    });

    if (options.info && !commandLine.ExitRequested()) {
      // The stored port (or the one given with -port:) is what the selector would show.
      view.CreateWindow();
      view.SetControlText(kIdPortCombo, dialog.settings.GetPortName());
      status = RunInfoCommand(dialog, recorder, options.json, std::cout, platform::StdoutIsTerminal());
    } else {
      CDownloadApp app(dialog);
      app.InitInstance();
      // Headless, the dialog is never shown: it ends as if closed at once.
      if (!commandLine.ExitRequested()) dialog.OnCloseRequest();
      status = ExitStatus;
    }
    view.FinishStatusLine();
    if (options.exitCodesPosix) status = PosixExitCode(recorder.Summary().reason());

    RunSummary& summary = recorder.Summary();
    summary.port = ToUtf8(dialog.settings.GetPortName());
    summary.device = dialog.port.DevicePath.empty() ? startDevice : std::optional(dialog.port.DevicePath);
    if (events) events->Result(summary);
    if (facts) {
      // Described late only for a record of a run that acted: a run that did nothing costs nothing.
      if (!described && !summary.steps.empty()) described = DescribeRunStart(dialog.port, firstTargets.port, firstTargets.file);
      facts->start = described;
      facts->summary = summary;
    }
  }
  // After the settings were saved: a reader of "exit" finds them written.
  if (events) events->Exit(status, options.exitCodesPosix ? "posix" : "classic");
  return status;
}
