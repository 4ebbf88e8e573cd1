#include "station/line_run.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "app/exit_codes.h"
#include "station/history_location.h"
#include "station/line_run_live.h"
#include "station/line_run_ports.h"
#include "station/line_run_report.h"
#include "station/line_run_settings.h"
#include "station/line_run_state.h"
#include "app/ndjson_events_queue.h"
#include "station/line_run_targets.h"
#include "station/printer_child.h"
#include "common/clock.h"
#include "common/diagnostics.h"
#include "common/terminal_text.h"
#include "discovery/system_port_directory.h"
#include "platform/child_process.h"
#include "platform/descriptor_limit.h"
#include "platform/files.h"
#include "platform/terminal.h"

namespace {

// The live lines are redrawn at most this often; a printer's end is drawn at once.
constexpr uint32_t kRedrawIntervalMs = 100;
// How long one wait for the children lasts when nothing happens (the live lines' clock).
constexpr int kWaitMs = 200;
// A ports file is a list of names; anything larger is no such list.
constexpr size_t kLargestPortsFile = 1 << 20;
// A child silent for longer than its stall limit and this is hung: the longest quiet phase of
// a healthy run (a printer's final pause, the query's retries) is well below it.
constexpr uint32_t kHungMarginMs = 30000;
// A hung child asked to end (SIGTERM) is killed when it has not ended after this long.
constexpr uint32_t kHungGraceMs = 2000;

struct Target {
  std::FILE* file = nullptr;
  void Write(const std::string& text) const {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
  }
};

}  // namespace

std::optional<std::vector<std::string>> LinePortNames(const ProgramOptions& options) {
  std::vector<std::string> names = options.ports;
  if (!options.portsFile.empty()) {
    std::string text;
    // A link to the list is the user's own choice: followed, and the file it reaches read.
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(options.portsFile, error);
    const platform::FileResult read =
        error ? platform::FileResult::Failed(error.value())
              : platform::ReadRegularFile(target.string(), kLargestPortsFile, text);
    if (!read) {
      const std::string reason = read.kind == platform::FileResult::SystemError ? ReasonText(read.error)
                                 : read.kind == platform::FileResult::TooLarge   ? "too large for a list of ports"
                                                                                 : "not a regular file";
      Diagnose(options.portsFile + ": cannot read the ports: " + reason);
      return std::nullopt;
    }
    for (const std::string& name : PortsFromFileText(text)) names.push_back(name);
  }
  if (names.empty()) {
    Diagnose(options.portsFile + ": names no port");
    return std::nullopt;
  }
  return names;
}

bool LineReportWritable(const std::string& report) {
  if (report.empty()) return true;
  const std::filesystem::path path(report);
  const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
  platform::FileResult usable = platform::CheckWritableDirectory(folder);
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (usable && !error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    usable = {platform::FileResult::NotRegular, 0};
  if (usable) return true;
  Diagnose(report + ": cannot write the report there: " +
           (usable.kind == platform::FileResult::SystemError ? ReasonText(usable.error) : "not a regular file"));
  return false;
}

namespace {

uint32_t HungMarginMs() {
  // The suite's runs use a shorter margin, so that a stopped child is found in seconds.
  if (const char* margin = std::getenv("FWDL_LINE_HUNG_MARGIN_MS"); margin && *margin) return std::strtoul(margin, nullptr, 10);
  return kHungMarginMs;
}

int LineExitStatus(const std::vector<PrinterState>& printers, bool posix, bool interrupted) {
  // An interrupted line never reports success: aborted in the POSIX table, and never "every
  // revision matched" in the classic one.
  if (interrupted) return posix ? kExitAborted : 0;
  if (posix) {
    for (const PrinterState& printer : printers)
      if (printer.exitStatus.value_or(kNotStartedStatus) != 0) return printer.exitStatus.value_or(kNotStartedStatus);
    return 0;
  }
  for (const PrinterState& printer : printers)
    if (printer.exitStatus != 1) return 0;
  return 1;
}

std::unique_ptr<EventLineQueue> MakeEventsOutput(int fd) {
  return std::make_unique<EventLineQueue>(fd, EventLineQueue::Limits{kQueuedEventBytes, kLastEventsWaitMs});
}

class LineRun {
 public:
  LineRun(std::vector<std::string> ports, const ProgramOptions& options, const std::vector<std::string>& arguments)
      : arguments_(arguments), posix_(options.exitCodesPosix), jobs_(options.jobs) {
    for (std::string& port : ports) {
      printers_.emplace_back();
      printers_.back().port = std::move(port);
    }
    buffers_.resize(printers_.size() * 2);
    started_.resize(printers_.size());
    heard_.resize(printers_.size());
    // The user's wish for events decides where they go; without one the merged stream
    // goes to standard error, unless a terminal shows the live lines there.
    live_ = !options.events && platform::StderrIsTerminal();
    if (live_ && !platform::EnableTerminalSequences()) board_ = LiveBoard(false);
    if (!live_) events_ = MakeEventsOutput(options.events ? options.eventsFd : kStandardError);
    eventsOnStderr_ = !live_ && (!options.events || options.eventsFd == kStandardError);
    summary_ = {options.events && options.eventsFd == kStandardOutput ? stderr : stdout};
    summaryOnTerminal_ = summary_.file == stderr ? platform::StderrIsTerminal() : platform::StdoutIsTerminal();
    stderrIsTerminal_ = platform::StderrIsTerminal();
    if (options.stallLimitMs > 0) hungAfterMs_ = options.stallLimitMs + HungMarginMs();
  }

  int Run(const ProgramOptions& options) {
    RemoveStalePrivateFolders();
    std::unique_ptr<PrivateSettings> copies = PrivateSettings::Make(printers_.size());
    if (!copies) return 2;
    platform::CatchInterrupts();
    const uint32_t begun = TickMs();
    {
      platform::ChildGroup children;
      Watch(children, *copies);
    }
    const uint32_t totalMs = TickMs() - begun;
    MergeRememberedEndpoints(*copies);

    if (events_) events_->Finish([] { return platform::TakeInterrupts() > 0; });
    std::string summary = SummaryTable(printers_, summaryOnTerminal_);
    if (interrupted_) summary += "Aborted: interrupted before every printer's run had ended.\n";
    summary_.Write(summary);
    if (!options.reportFile.empty()) {
      const platform::FileResult written = platform::ReplaceFileAtomically(options.reportFile, JUnitReport(printers_, totalMs));
      if (!written) {
        Diagnose(options.reportFile + ": cannot write the report: " +
                 (written.kind == platform::FileResult::SystemError ? ReasonText(written.error) : "not a regular file"));
      }
    }
    return LineExitStatus(printers_, posix_, interrupted_);
  }

 private:
  // Starts the next printers while fewer than --jobs run; after an interrupt none starts.
  void StartMore(platform::ChildGroup& children, const PrivateSettings& copies) {
    while (next_ < printers_.size() && children.Running() < jobs_ && !interrupted_) StartOne(children, copies, next_++);
  }

  void StartOne(platform::ChildGroup& children, const PrivateSettings& copies, size_t i) {
    PrinterState& printer = printers_[i];
    started_[i] = heard_[i] = TickMs();
    const int index = StartPrinterChild(children, self_, arguments_, printer.port, copies.Folder(i), printer.startFailure);
    if (index < 0) {
      printer.exitStatus = kNotStartedStatus;
      Diagnose(printer.port + ": cannot start its process: " + printer.startFailure);
      return;
    }
    childToPrinter_.push_back(i);
    printerToChild_[i] = static_cast<size_t>(index);
  }

  void Watch(platform::ChildGroup& children, const PrivateSettings& copies) {
    self_ = platform::OwnExecutable();
    StartMore(children, copies);
    while (children.Running() > 0) {
      const std::vector<platform::ChildHappening> happened = children.Wait(kWaitMs);
      for (int n = platform::TakeInterrupts(); n > 0; --n) {
        children.InterruptAll();
        Scroll(interrupted_ ? "Interrupted again: every printer's run ends now."
                            : "Abort requested for every printer: the blocks in flight complete first (again to quit).");
        interrupted_ = true;
      }
      bool ended = false;
      for (const platform::ChildHappening& happening : happened) ended = Take(happening) || ended;
      EndHungChildren(children);
      if (events_) events_->Flush();
      StartMore(children, copies);
      Draw(ended);
    }
    // Those never started: the interrupt came before their turn.
    for (size_t i = next_; i < printers_.size(); ++i) {
      printers_[i].outcome = "failed";
      printers_[i].reason = "aborted";
      printers_[i].failureText = "interrupted before its turn came";
    }
    Draw(true);
  }

  // A child that told nothing for too long is asked to end, then killed; it is reported hung.
  void EndHungChildren(platform::ChildGroup& children) {
    if (hungAfterMs_ == 0) return;
    const uint32_t now = TickMs();
    for (const auto& [i, child] : printerToChild_) {
      PrinterState& printer = printers_[i];
      if (printer.exitStatus) continue;
      if (!printer.hung && now - heard_[i] > hungAfterMs_) {
        printer.hung = true;
        hungSince_[i] = now;
        children.End(child, false);
        Scroll(ProgramName() + ": " + printer.port + ": its process reported nothing for " +
               std::to_string((now - heard_[i]) / 1000) + " s; ending it as hung");
        Emit(HungResultLine(printer, now - started_[i]));
      } else if (printer.hung && now - hungSince_[i] > kHungGraceMs) {
        children.End(child, true);
      }
    }
  }

  void Emit(const std::string& line) {
    if (events_ && !line.empty()) events_->Push(line, EventLineKindOf(line));
  }

  // True when a child ended.
  bool Take(const platform::ChildHappening& happening) {
    const size_t index = childToPrinter_.at(happening.child);
    PrinterState& printer = printers_[index];
    heard_[index] = TickMs();
    switch (happening.kind) {
      case platform::ChildHappening::EventBytes:
        for (const std::string& line : buffers_[2 * index].Take(happening.bytes)) {
          // A hung child's end is already told; what it says while dying changes nothing.
          if (printer.hung) continue;
          ApplyEventLine(printer, line);
          if (!live_) Emit(TaggedEventLine(line, printer.port));
        }
        return false;
      case platform::ChildHappening::OutputBytes:
        if (printer.output.size() < kKeptOutput) printer.output += happening.bytes.substr(0, kKeptOutput - printer.output.size());
        // The child's diagnostic lines already name its port.
        for (const std::string& line : buffers_[2 * index + 1].Take(happening.bytes))
          if (line.rfind(ChildDiagnosticPrefix(), 0) == 0) Scroll(line);
        return false;
      case platform::ChildHappening::Ended:
        printer.exitStatus = happening.status;
        printer.durationMs = TickMs() - started_[index];
        return true;
    }
    return false;
  }

  // A line of its own on standard error: above the live lines, or as it comes (in order with
  // the merged events when they go there too).
  void Scroll(const std::string& line) {
    if (live_) scrolling_.push_back(line);
    else if (eventsOnStderr_) events_->Push(line + "\n", EventLineKind::Other);
    else Target{stderr}.Write((stderrIsTerminal_ ? TerminalSafe(line, false) : line) + "\n");
  }

  void Draw(bool now) {
    if (!live_) return;
    const uint32_t tick = TickMs();
    if (!now && scrolling_.empty() && drawnOnce_ && tick - lastDraw_ < kRedrawIntervalMs) return;
    Target{stderr}.Write(board_.Draw(printers_, scrolling_, platform::TerminalColumns()));
    scrolling_.clear();
    lastDraw_ = tick;
    drawnOnce_ = true;
  }

  const std::vector<std::string>& arguments_;
  std::string self_;
  std::vector<PrinterState> printers_;
  std::vector<LineBuffer> buffers_;   // per printer: its events, its output
  std::vector<uint32_t> started_;
  std::vector<uint32_t> heard_;       // per printer: when its child last told anything
  std::vector<size_t> childToPrinter_;
  std::map<size_t, size_t> printerToChild_;
  std::map<size_t, uint32_t> hungSince_;
  size_t next_ = 0;                   // the next printer to start
  bool posix_ = false;
  size_t jobs_ = 1;
  uint32_t hungAfterMs_ = 0;          // 0: no stall limit, never hung
  bool interrupted_ = false;
  bool live_ = false;
  bool eventsOnStderr_ = false;
  std::unique_ptr<EventLineQueue> events_;  // none while the live lines show
  Target summary_;
  bool summaryOnTerminal_ = false;
  bool stderrIsTerminal_ = false;  // a child's lines shown there are escaped
  LiveBoard board_;
  std::vector<std::string> scrolling_;
  uint32_t lastDraw_ = 0;
  bool drawnOnce_ = false;
};

}  // namespace

int RunLine(const ProgramOptions& options, const std::vector<std::string>& arguments) {
  const std::optional<std::vector<std::string>> ports = LinePortNames(options);
  if (!ports) return kExitUsage;
  // Every check before any printer is touched.
  if (!LineReportWritable(options.reportFile)) return kExitUsage;
  SystemPortDirectory directory;
  if (!EveryPrinterOnce(*ports, &directory)) return kExitUsage;
  platform::RaiseDescriptorLimit();
  const std::vector<std::string> childArguments = WithHistoryForChildren(options, arguments);
  return LineRun(*ports, options, childArguments).Run(options);
}
