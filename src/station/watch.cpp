/*
 * Runs a flashing station on one thread. Each loop pass waits up to kWaitMs for child processes,
 * then takes in Ctrl-C presses, child bytes, hot-plug changes and finished boot-loader queries. It
 * then starts queued slots up to the job limit and redraws the board. Named ports are found
 * through rounds of asynchronous probes, and USB printers through hot-plug events checked against
 * a UsbPrinterBook. A printer that arrives queues its slot once. Its job runs as a child process
 * with the slot's private settings folder, and the child's id is mapped to the job index until the
 * job ends. After the loop, the summary, an optional JUnit report and the exit status are made
 * from every job's state.
 */
#include "station/watch.h"

#include "station/history_location.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <optional>

#include "app/exit_codes.h"
#include "app/ndjson_events_queue.h"
#include "common/clock.h"
#include "common/diagnostics.h"
#include "common/terminal_text.h"
#include "discovery/system_port_directory.h"
#include "platform/child_process.h"
#include "platform/descriptor_limit.h"
#include "platform/files.h"
#include "platform/hotplug_monitor.h"
#include "platform/terminal.h"
#include "settings/settings_store.h"
#include "station/history_location.h"
#include "station/line_run.h"
#include "station/line_run_report.h"
#include "station/line_run_settings.h"
#include "station/line_run_state.h"
#include "station/line_run_targets.h"
#include "station/printer_child.h"
#include "station/watch_board.h"
#include "station/watch_events.h"
#include "station/watch_presence.h"
#include "station/watch_probe.h"

namespace {

// How long one wait for the children lasts when nothing happens: the clock of the board, of
// the hot-plug events and of the queries.
constexpr int kWaitMs = 100;
// Draw skips a redraw inside this span unless it is forced or lines are waiting to scroll above
// the board.
constexpr uint32_t kRedrawIntervalMs = 100;
// A printer known only by its USB port that is back within this long after leaving is the
// one that was there (its reset after the flash), not a new one.
constexpr uint32_t kSamePortWindowMs = 10000;
// How long a query waits for the boot loader's answer: the interval, within these bounds.
constexpr uint32_t kShortestAnswerWaitMs = 200;
constexpr uint32_t kLongestAnswerWaitMs = 1000;

// Each Write flushes at once, so board frames and the summary reach the stream without delay.
struct Target {
  std::FILE* file = nullptr;
  void Write(const std::string& text) const {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
  }
};

// One line of the board: a named port, or one USB printer (by its identity).
struct Slot {
  // Shown on the board; for a USB printer this is its identity text.
  std::string label;
  std::string port;      // what its job gets as -port: (a USB printer's node of now)
  std::string identity;  // USB only
  size_t folder = 0;     // its private settings folder: its jobs never run at once
  PolledPort presence;   // named ports only
  bool present = false;
  // True while the slot's index sits in queue_; Disappeared clears it so StartQueued drops the
  // entry.
  bool queued = false;
  // Index into jobs_ of the job running on this slot now.
  std::optional<size_t> running;  // job index
  // Index into jobs_ of the slot's last ended job, kept for the board's "done", "failed" and
  // "last:" lines.
  std::optional<size_t> last;
};

// The state is built from the child's event lines; the two buffers cut the child's raw bytes into
// whole lines.
struct Job {
  PrinterState state;
  size_t slot = 0;
  uint32_t startedMs = 0;
  LineBuffer events, output;
};

// One question per idle port, all at once: a silent port does not hold up the others.
struct ProbeRound {
  // slots[i] is the slot that answers[i] reports on.
  std::vector<size_t> slots;
  std::vector<std::future<bool>> answers;
  // Polls each future with a zero wait, so the loop never blocks on a silent port; an empty round
  // counts as ready.
  bool Ready() const {
    for (const std::future<bool>& answer : answers)
      if (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    return true;
  }
};

class Station {
 public:
  // Chooses the outputs. The live board is used only when there is no --events and stderr is a
  // terminal; otherwise events are queued to the events descriptor or to stderr.
  Station(const ProgramOptions& options, const std::vector<std::string>& arguments)
      : arguments_(arguments), posix_(options.exitCodesPosix), jobsAtOnce_(options.jobs),
        watchCount_(options.watchCount), intervalMs_(options.watchIntervalMs), book_(kSamePortWindowMs) {
    live_ = !options.events && platform::StderrIsTerminal();
    if (!live_)
      events_ = std::make_unique<EventLineQueue>(options.events ? options.eventsFd : kStandardError,
                                                 EventLineQueue::Limits{kQueuedEventBytes, kLastEventsWaitMs});
    eventsOnStderr_ = !live_ && (!options.events || options.eventsFd == kStandardError);
    // When events are written to stdout, the summary goes to stderr so the two streams never
    // interleave.
    summary_ = {options.events && options.eventsFd == kStandardOutput ? stderr : stdout};
    summaryOnTerminal_ = summary_.file == stderr ? platform::StderrIsTerminal() : platform::StdoutIsTerminal();
  }

  // Order matters. The private settings copies must exist before AddSlot can take a folder for
  // each named port. The hot-plug monitor starts only when no port is named, and it reports the
  // devices already present. Those devices are fed to Appeared only once the child group exists.
  int Run(const std::vector<std::string>& namedPorts, const std::string& reportFile) {
    RemoveStalePrivateFolders();
    copies_ = PrivateSettings::Make(0);
    if (!copies_) return kExitUsage;
    SettingsStore settings;
    settings.Load(kSettingsFileName);
    xonXoff_ = settings.GetXonXoff();
    for (const std::string& name : namedPorts)
      if (!AddSlot(name, name, {})) return kExitUsage;
    std::vector<platform::HotplugDevice> present;
    if (namedPorts.empty()) {
      std::string why;
      monitor_ = platform::HotplugMonitor::Start(present, why);
      if (!monitor_) {
        Diagnose("--watch: " + why);
        return kExitUsage;
      }
    }
    // Every job re-runs this executable with the child arguments.
    self_ = platform::OwnExecutable();
    platform::CatchInterrupts();
    begunMs_ = TickMs();
    {
      // Diagnostic lines of this process go above the board; an absent printer's are no news.
      ScopedDiagnosticSink sink([this](const std::string& line) {
        if (InPresenceProbe()) return;
        if (live_ || eventsOnStderr_) Scroll(ProgramName() + ": " + line);
        else WriteDiagnosticLine(line);
      });
      platform::ChildGroup children;
      for (const platform::HotplugDevice& device : present) Appeared(device);
      Loop(children);
      // The loop can end while a probe round is still in flight; waiting here keeps those threads'
      // diagnostics inside this scope, while the sink is still installed.
      if (probe_)
        for (const std::future<bool>& answer : probe_->answers) answer.wait();
    }
    const uint32_t totalMs = TickMs() - begunMs_;
    MergeRememberedEndpoints(*copies_);
    // The callback tells the queue whether Ctrl-C came while the last events were being written.
    if (events_) events_->Finish([] { return platform::TakeInterrupts() > 0; });
    std::vector<PrinterState> states;
    for (const Job& job : jobs_) states.push_back(job.state);
    // With no job at all, the summary is a single line and not an empty table.
    std::string summary = states.empty() ? "No printer arrived.\n" : SummaryTable(states, summaryOnTerminal_);
    summary += TotalsLine(done_, failed_, totalMs) + "\n";
    summary_.Write(summary);
    if (!reportFile.empty()) {
      // The report replaces the file in one step; on failure the message names a system error, or
      // a path that is not a regular file.
      const platform::FileResult written = platform::ReplaceFileAtomically(reportFile, JUnitReport(states, totalMs));
      if (!written)
        Diagnose(reportFile + ": cannot write the report: " +
                 (written.kind == platform::FileResult::SystemError ? ReasonText(written.error) : "not a regular file"));
    }
    return ExitStatus(states);
  }

 private:
  // In posix mode the result is the first nonzero status in start order, and a job that never
  // started counts as kNotStartedStatus. Otherwise the result is 1 only when there is at least one
  // job and every status is 1: statuses {1,1} give 1, {1,0} give 0, and no jobs give 0.
  int ExitStatus(const std::vector<PrinterState>& states) const {
    if (posix_) {
      for (const PrinterState& state : states)
        if (state.exitStatus.value_or(kNotStartedStatus) != 0) return state.exitStatus.value_or(kNotStartedStatus);
      return 0;
    }
    if (states.empty()) return 0;
    for (const PrinterState& state : states)
      if (state.exitStatus != 1) return 0;
    return 1;
  }

  // No job starts any more: Ctrl-C came, or --watch-count jobs have started.
  bool Closing() const { return interrupted_ || (watchCount_ > 0 && started_ >= watchCount_); }

  // Each slot holds its own folder from copies_; false when no folder can be made.
  bool AddSlot(const std::string& label, const std::string& port, const std::string& identity) {
    const std::optional<size_t> folder = copies_->Add();
    if (!folder) return false;
    Slot slot;
    slot.label = label;
    slot.port = port;
    slot.identity = identity;
    slot.folder = *folder;
    slots_.push_back(std::move(slot));
    return true;
  }

  // lastProbeMs starts one interval in the past, so the first probe round can start on the first
  // pass. The loop ends only when no job may start and no child is still running.
  void Loop(platform::ChildGroup& children) {
    uint32_t lastProbeMs = TickMs() - intervalMs_;
    for (;;) {
      const std::vector<platform::ChildHappening> happened = children.Wait(kWaitMs);
      // Each Ctrl-C press is handled on its own, so two presses between passes both escalate.
      for (int n = platform::TakeInterrupts(); n > 0; --n) Interrupt(children);
      bool changed = false;
      // Take sits before || so it runs for every happening, even once changed is already true.
      for (const platform::ChildHappening& happening : happened) changed = Take(happening) || changed;
      if (monitor_) {
        for (const platform::HotplugChange& change : monitor_->Take()) {
          if (change.added) Appeared(change.device);
          else Disappeared(change.device);
          changed = true;
        }
      }
      // CollectProbe is called first for the same reason, so a ready round is always consumed.
      changed = CollectProbe() || changed;
      // A new round needs the previous one collected and the interval elapsed; lastProbeMs moves
      // only when a round really launched, so with no idle port a launch is tried again on every
      // pass.
      if (!Closing() && !probe_ && TickMs() - lastProbeMs >= intervalMs_ && LaunchProbe()) lastProbeMs = TickMs();
      StartQueued(children);
      if (events_) events_->Flush();
      Draw(changed);
      if (Closing() && children.Running() == 0) break;
    }
    // One forced frame at the end shows every slot's final state.
    Draw(true);
  }

  // The first press only stops new jobs; any later press interrupts every running child.
  void Interrupt(platform::ChildGroup& children) {
    if (!interrupted_) {
      interrupted_ = true;
      Scroll("Stopping: no printer is started from now on; the running jobs finish (Ctrl-C again ends them).");
      return;
    }
    children.InterruptAll();
    Scroll("Interrupted again: every running job ends now.");
  }

  // ----- named ports: the boot loader asked on idle ports, off this thread

  bool LaunchProbe() {
    // Builds a round of queries on the slots that need asking.
    auto round = std::make_unique<ProbeRound>();
    // The answer wait follows the interval within bounds: an interval of 2000 ms gives 1000, and
    // 100 ms gives 200.
    const uint32_t waitMs = std::clamp(intervalMs_, kShortestAnswerWaitMs, kLongestAnswerWaitMs);
    for (size_t i = 0; i < slots_.size(); ++i) {
      // Slots that are running or queued are not asked, so a port is never opened while its job
      // may use it; USB slots, which have an identity, are followed by hot-plug events instead.
      if (slots_[i].running || slots_[i].queued || !slots_[i].identity.empty()) continue;
      round->slots.push_back(i);
      // Each query runs on its own thread, so one silent port does not delay the answers of the
      // others.
      round->answers.push_back(std::async(std::launch::async, BootLoaderAnswers, slots_[i].port, xonXoff_, waitMs));
    }
    if (round->slots.empty()) return false;
    probe_ = std::move(round);
    return true;
  }

  // Acts only once every answer of the round is in. probe_ is reset before the answers are
  // applied, so the same loop pass may launch the next round.
  bool CollectProbe() {
    if (!probe_ || !probe_->Ready()) return false;
    std::vector<bool> answered;
    for (std::future<bool>& answer : probe_->answers) answered.push_back(answer.get());
    const std::vector<size_t> asked = probe_->slots;
    probe_.reset();
    bool changed = false;
    for (size_t i = 0; i < asked.size(); ++i) {
      Slot& slot = slots_[asked[i]];
      // PolledPort debounces the answers: only a real arrival queues the slot, and a departure
      // only marks it absent.
      switch (slot.presence.Answered(answered[i])) {
        case PresenceChange::Arrived:
          slot.present = true;
          Emit(PresenceEventLine(true, SinceStart(), slot.port, {}));
          Queue(asked[i]);
          changed = true;
          break;
        case PresenceChange::Left:
          slot.present = false;
          Emit(PresenceEventLine(false, SinceStart(), slot.port, {}));
          changed = true;
          break;
        case PresenceChange::None:
          break;
      }
    }
    return changed;
  }

  // ----- USB printers: hot-plug events, known by their identity

  void Appeared(const platform::HotplugDevice& device) {
    // The identity is the serial number, else the USB port path, else the device node.
    const UsbIdentity identity = UsbIdentityOf(device.serial, device.usbPath, device.node);
    bool arrived = false;
    const UsbPrinterBook::Verdict verdict = book_.Appeared(identity, device.sysPath, TickMs(), arrived);
    size_t index = slots_.size();
    // At most one slot has a given identity, because a slot is added only when none matches.
    for (size_t i = 0; i < slots_.size(); ++i)
      if (slots_[i].identity == identity.text) index = i;
    // A printer seen for the first time gets a new slot labelled by its identity; when no private
    // folder can be made, the device is ignored.
    if (index == slots_.size() && !AddSlot(identity.text, device.node, identity.text)) return;
    Slot& slot = slots_[index];
    if (arrived) {
      slot.present = true;
      Emit(PresenceEventLine(true, SinceStart(), device.node, identity.text));
    }
    if (verdict == UsbPrinterBook::Verdict::AlreadyFlashed && arrived)
      Scroll(device.node + ": " + identity.text + " is back after its flash; not flashed again");
    // StillHere and AlreadyFlashed leave the slot as it is; only Flash queues a job.
    if (verdict != UsbPrinterBook::Verdict::Flash) return;
    // The node can differ after re-enumeration, so the job is given the node of now.
    slot.port = device.node;
    Queue(index);
  }

  // Only the departure of a printer's last node counts; a running job is left alone, and a queued
  // one loses its turn.
  void Disappeared(const platform::HotplugDevice& device) {
    const std::optional<std::string> identity = book_.Disappeared(device.sysPath, TickMs());
    if (!identity) return;
    for (Slot& slot : slots_) {
      if (slot.identity != *identity) continue;
      slot.present = false;
      slot.queued = false;
    }
    Emit(PresenceEventLine(false, SinceStart(), device.node, *identity));
  }

  // ----- jobs

  void Queue(size_t slot) {
    // Once the station is closing, arrivals are still shown but are never queued.
    if (Closing() || slots_[slot].running || slots_[slot].queued) return;
    slots_[slot].queued = true;
    queue_.push_back(slot);
  }

  void StartQueued(platform::ChildGroup& children) {
    // Stops when the queue is empty, the job limit is reached, or the station starts closing.
    while (!queue_.empty() && children.Running() < jobsAtOnce_ && !Closing()) {
      const size_t slot = queue_.front();
      queue_.pop_front();
      // A printer that left while it waited for its turn is not flashed.
      if (!slots_[slot].queued) continue;
      slots_[slot].queued = false;
      StartJob(children, slot);
    }
  }

  // The job is added to jobs_ before its child starts, so its index is fixed even when the start
  // fails. started_ counts failed starts too, so they count toward --watch-count. A failed start
  // ends the job at once through EndJob.
  void StartJob(platform::ChildGroup& children, size_t slotIndex) {
    Slot& slot = slots_[slotIndex];
    const size_t index = jobs_.size();
    jobs_.emplace_back();
    Job& job = jobs_.back();
    job.slot = slotIndex;
    job.state.port = slot.port;
    job.startedMs = TickMs();
    slot.running = index;
    ++started_;
    if (!slot.identity.empty()) book_.JobStarted(slot.identity);
    std::string failure;
    const int child = StartPrinterChild(children, self_, arguments_, slot.port, copies_->Folder(slot.folder), failure,
                                        slot.identity);
    if (child < 0) {
      job.state.startFailure = failure;
      job.state.exitStatus = kNotStartedStatus;
      Diagnose(slot.port + ": cannot start its process: " + failure);
      EndJob(index);
      return;
    }
    // childToJob_ is indexed by child id and grows to fit the largest id seen.
    if (childToJob_.size() <= static_cast<size_t>(child)) childToJob_.resize(static_cast<size_t>(child) + 1);
    childToJob_[static_cast<size_t>(child)] = index;
  }

  // Telling the book whether the job passed lets a printer whose job failed be flashed again when
  // it comes back.
  void EndJob(size_t index) {
    Job& job = jobs_[index];
    Slot& slot = slots_[job.slot];
    slot.running.reset();
    slot.last = index;
    const bool passed = Passed(job.state);
    if (passed) ++done_;
    else ++failed_;
    if (!slot.identity.empty()) book_.JobEnded(slot.identity, passed);
  }

  // True when a job ended.
  bool Take(const platform::ChildHappening& happening) {
    // at() throws for a child id that was never mapped.
    const size_t index = childToJob_.at(happening.child);
    Job& job = jobs_[index];
    switch (happening.kind) {
      case platform::ChildHappening::EventBytes:
        for (const std::string& line : job.events.Take(happening.bytes)) {
          ApplyEventLine(job.state, line);
          // Without the board, each event line is passed on tagged with its port and its 1-based
          // job number.
          if (!live_) Emit(TaggedEventLine(line, job.state.port, index + 1));
        }
        return false;
      case platform::ChildHappening::OutputBytes:
        // Only the first kKeptOutput bytes of output are kept; a chunk that crosses the limit is
        // cut at it.
        if (job.state.output.size() < kKeptOutput)
          job.state.output += happening.bytes.substr(0, kKeptOutput - job.state.output.size());
        for (const std::string& line : job.output.Take(happening.bytes))
          if (line.rfind(ChildDiagnosticPrefix(), 0) == 0) Scroll(line);
        return false;
      case platform::ChildHappening::Ended:
        job.state.exitStatus = happening.status;
        job.state.durationMs = TickMs() - job.startedMs;
        EndJob(index);
        return true;
    }
    return false;
  }

  // ----- output

  uint32_t SinceStart() const { return TickMs() - begunMs_; }

  // Nothing is queued on the live board, where events_ is null, or for an empty line.
  void Emit(const std::string& line) {
    if (events_ && !line.empty()) events_->Push(line, EventLineKindOf(line));
  }

  // On the board, lines wait for the next frame; otherwise they go into the event stream when it
  // is on stderr, or straight to stderr, escaped when stderr is a terminal.
  void Scroll(const std::string& line) {
    if (live_) scrolling_.push_back(line);
    else if (eventsOnStderr_) events_->Push(line + "\n", EventLineKind::Other);
    else Target{stderr}.Write((platform::StderrIsTerminal() ? TerminalSafe(line, false) : line) + "\n");
  }

  void Draw(bool now) {
    if (!live_) return;
    const uint32_t tick = TickMs();
    // Redraws are throttled only after the first frame and only when no line is waiting to scroll.
    if (!now && scrolling_.empty() && drawnOnce_ && tick - lastDrawMs_ < kRedrawIntervalMs) return;
    size_t width = 0;
    // The width is measured on escaped labels, so labels with control characters still line up.
    for (const Slot& slot : slots_) width = std::max(width, TerminalSafe(slot.label, false).size());
    std::vector<std::string> lines;
    const int columns = platform::TerminalColumns();
    for (const Slot& slot : slots_) {
      SlotView view;
      view.label = slot.label;
      if (slot.running) view.running = &jobs_[*slot.running].state;
      if (slot.last) view.last = &jobs_[*slot.last].state;
      view.present = slot.present;
      view.queued = slot.queued;
      lines.push_back(SlotLine(view, width, columns));
    }
    if (slots_.empty()) lines.push_back("waiting for printers (Ctrl-C ends)");
    lines.push_back(TotalsLine(done_, failed_, tick - begunMs_));
    // The scrolled lines are printed once inside this frame and then dropped.
    Target{stderr}.Write(board_.Draw(lines, scrolling_));
    scrolling_.clear();
    lastDrawMs_ = tick;
    drawnOnce_ = true;
  }

  // This is a reference, so the argument vector given to the constructor must outlive the Station;
  // RunWatch keeps its own until Run returns.
  const std::vector<std::string>& arguments_;
  bool posix_ = false;
  size_t jobsAtOnce_ = 1;
  uint32_t watchCount_ = 0;
  uint32_t intervalMs_ = 2000;
  int32_t xonXoff_ = 0;
  std::string self_;
  std::unique_ptr<PrivateSettings> copies_;
  std::unique_ptr<platform::HotplugMonitor> monitor_;
  UsbPrinterBook book_;
  std::vector<Slot> slots_;
  std::deque<Job> jobs_;  // every job, in start order; their places never move
  // Child id -> index in jobs_.
  std::vector<size_t> childToJob_;
  std::deque<size_t> queue_;  // slots whose printer waits for a free job
  std::unique_ptr<ProbeRound> probe_;
  // started_ is compared with --watch-count; done_ and failed_ feed the totals line.
  uint64_t started_ = 0, done_ = 0, failed_ = 0;
  uint32_t begunMs_ = 0;
  bool interrupted_ = false;
  bool live_ = false;
  bool eventsOnStderr_ = false;
  std::unique_ptr<EventLineQueue> events_;
  Target summary_;
  bool summaryOnTerminal_ = false;
  WatchBoard board_;
  std::vector<std::string> scrolling_;
  uint32_t lastDrawMs_ = 0;
  bool drawnOnce_ = false;
};

}  // namespace

// A line run first checks its named ports, including that no printer is listed twice. The report
// path is checked before anything starts. The descriptor limit is raised before any child or port
// is opened.
int RunWatch(const ProgramOptions& options, const std::vector<std::string>& arguments) {
  std::vector<std::string> named;
  if (options.LineRun()) {
    const std::optional<std::vector<std::string>> ports = LinePortNames(options);
    if (!ports) return kExitUsage;
    SystemPortDirectory directory;
    if (!EveryPrinterOnce(*ports, &directory)) return kExitUsage;
    named = *ports;
  }
  if (!LineReportWritable(options.reportFile)) return kExitUsage;
  platform::RaiseDescriptorLimit();
  // Every job's child records to the station's history, not to its private settings copy.
  const std::vector<std::string> childArguments = WithHistoryForChildren(options, arguments);
  return Station(options, childArguments).Run(named, options.reportFile);
}
