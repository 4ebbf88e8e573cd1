#include "app/line_run.h"

#include <cstdio>
#include <functional>
#include <optional>

#include "app/line_run_live.h"
#include "app/ndjson_events.h"
#include "app/line_run_ports.h"
#include "app/line_run_report.h"
#include "app/line_run_settings.h"
#include "app/line_run_state.h"
#include "common/clock.h"
#include "common/diagnostics.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/terminal.h"

namespace {

// The live lines are redrawn at most this often; a printer's end is drawn at once.
constexpr uint32_t kRedrawIntervalMs = 100;
// How long one wait for the children lasts when nothing happens (the live lines' clock).
constexpr int kWaitMs = 200;
// A ports file is a list of names; anything larger is no such list.
constexpr size_t kLargestPortsFile = 1 << 20;
// What of a child's output the report keeps.
constexpr size_t kKeptOutput = 256 * 1024;
// The status of a child that could not be started, as a shell reports a program it could not run.
constexpr int kNotStartedStatus = 127;
constexpr int kStandardOutput = 1;

// Cuts a byte stream into lines; a last line without its newline waits for the rest.
class LineBuffer {
 public:
  std::vector<std::string> Take(const std::string& bytes) {
    pending_ += bytes;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(pending_.substr(start, end - start));
    pending_.erase(0, start);
    return lines;
  }

 private:
  std::string pending_;
};

// A child is this program started by its own path: its diagnostic lines begin with that name.
const std::string& ChildDiagnosticPrefix() {
  static const std::string prefix = ProgramNameOf(platform::OwnExecutable()) + ": ";
  return prefix;
}

struct Target {
  std::FILE* file = nullptr;
  void Write(const std::string& text) const {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
  }
};

std::optional<std::vector<std::string>> PortNames(const ProgramOptions& options) {
  std::vector<std::string> names = options.ports;
  if (!options.portsFile.empty()) {
    std::string text;
    const platform::FileResult read = platform::ReadRegularFile(options.portsFile, kLargestPortsFile, text);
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

int LineExitStatus(const std::vector<PrinterState>& printers, bool posix) {
  if (posix) {
    for (const PrinterState& printer : printers)
      if (printer.exitStatus.value_or(kNotStartedStatus) != 0) return printer.exitStatus.value_or(kNotStartedStatus);
    return 0;
  }
  for (const PrinterState& printer : printers)
    if (printer.exitStatus != 1) return 0;
  return 1;
}

class LineRun {
 public:
  LineRun(std::vector<std::string> ports, const ProgramOptions& options, const std::vector<std::string>& arguments)
      : arguments_(arguments), posix_(options.exitCodesPosix) {
    for (std::string& port : ports) {
      printers_.emplace_back();
      printers_.back().port = std::move(port);
    }
    buffers_.resize(printers_.size() * 2);
    started_.resize(printers_.size());
    // The user's wish for events decides where they go; without one the merged stream
    // goes to standard error, unless a terminal shows the live lines there.
    live_ = !options.events && platform::StderrIsTerminal();
    if (options.events) events_ = DescriptorLineWriter(options.eventsFd);
    else events_ = [](const std::string& line) { Target{stderr}.Write(line); };
    summary_ = {options.events && options.eventsFd == kStandardOutput ? stderr : stdout};
  }

  int Run(const ProgramOptions& options) {
    std::unique_ptr<PrivateSettings> copies = PrivateSettings::Make(printers_.size());
    if (!copies) return 2;
    platform::CatchInterrupts();
    const uint32_t begun = TickMs();
    {
      platform::ChildGroup children;
      StartAll(children, *copies);
      Watch(children);
    }
    const uint32_t totalMs = TickMs() - begun;
    MergeRememberedEndpoints(*copies);

    summary_.Write(SummaryTable(printers_));
    if (!options.reportFile.empty()) {
      const platform::FileResult written = platform::ReplaceFileAtomically(options.reportFile, JUnitReport(printers_, totalMs));
      if (!written) {
        Diagnose(options.reportFile + ": cannot write the report: " +
                 (written.kind == platform::FileResult::SystemError ? ReasonText(written.error) : "not a regular file"));
      }
    }
    return LineExitStatus(printers_, posix_);
  }

 private:
  void StartAll(platform::ChildGroup& children, const PrivateSettings& copies) {
    const std::string self = platform::OwnExecutable();
    for (size_t i = 0; i < printers_.size(); ++i) {
      PrinterState& printer = printers_[i];
      platform::ChildLaunch launch;
      launch.argv = {self};
      for (std::string& argument : ChildArguments(arguments_, printer.port)) launch.argv.push_back(std::move(argument));
      launch.environment = {{"PROGRAMDATA", copies.Folder(i)}};
      launch.eventsFd = kChildEventsFd;
      started_[i] = TickMs();
      int error = 0;
      const int index = children.Start(launch, error);
      if (index < 0) {
        printer.startFailure = ReasonText(error);
        printer.exitStatus = kNotStartedStatus;
        Diagnose(printer.port + ": cannot start its process: " + printer.startFailure);
        continue;
      }
      childToPrinter_.push_back(i);
    }
  }

  void Watch(platform::ChildGroup& children) {
    bool interrupted = false;
    while (children.Running() > 0) {
      const std::vector<platform::ChildHappening> happened = children.Wait(kWaitMs);
      for (int n = platform::TakeInterrupts(); n > 0; --n) {
        children.InterruptAll();
        Scroll(interrupted ? "Interrupted again: every printer's run ends now."
                           : "Abort requested for every printer: the blocks in flight complete first (again to quit).");
        interrupted = true;
      }
      bool ended = false;
      for (const platform::ChildHappening& happening : happened) ended = Take(happening) || ended;
      Draw(ended);
    }
    Draw(true);
  }

  // True when a child ended.
  bool Take(const platform::ChildHappening& happening) {
    const size_t index = childToPrinter_.at(happening.child);
    PrinterState& printer = printers_[index];
    switch (happening.kind) {
      case platform::ChildHappening::EventBytes:
        for (const std::string& line : buffers_[2 * index].Take(happening.bytes)) {
          ApplyEventLine(printer, line);
          if (!live_) {
            const std::string tagged = TaggedEventLine(line, printer.port);
            if (!tagged.empty()) events_(tagged);
          }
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

  // A line of its own on standard error: above the live lines, or as it comes.
  void Scroll(const std::string& line) {
    if (live_) scrolling_.push_back(line);
    else Target{stderr}.Write(line + "\n");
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
  std::vector<PrinterState> printers_;
  std::vector<LineBuffer> buffers_;   // per printer: its events, its output
  std::vector<uint32_t> started_;
  std::vector<size_t> childToPrinter_;
  bool posix_ = false;
  bool live_ = false;
  std::function<void(const std::string&)> events_;
  Target summary_;
  LiveBoard board_;
  std::vector<std::string> scrolling_;
  uint32_t lastDraw_ = 0;
  bool drawnOnce_ = false;
};

}  // namespace

int RunLine(const ProgramOptions& options, const std::vector<std::string>& arguments) {
  const std::optional<std::vector<std::string>> ports = PortNames(options);
  if (!ports) return 2;
  return LineRun(*ports, options, arguments).Run(options);
}
