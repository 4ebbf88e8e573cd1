/*
 * Queues event lines for a descriptor without ever blocking. Push appends a line, writes what the
 * descriptor takes now, and then drops lines while the queued bytes exceed the limit. A new
 * progress line first removes the unstarted queued one. DropOne evicts status lines, then
 * progress, then other lines, never a Final line and never a partly written front line. Finish
 * runs once, also from the destructor, waits up to finishWaitMs for the queue to drain, and
 * reports drops and unwritten lines on the diagnostics channel.
 */
#include "app/ndjson_events_queue.h"

#include <algorithm>
#include <chrono>

#include "common/diagnostics.h"

EventLineQueue::EventLineQueue(int fd, Limits limits) : out_(fd), limits_(limits) {}

EventLineQueue::~EventLineQueue() { Finish(); }

namespace {

// How often a stop predicate is asked while Finish() waits.
constexpr uint32_t kStopCheckMs = 100;

std::string Duration(uint32_t ms) {
  // Example: 5000 gives "5 s", 2500 gives "2500 ms".
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

EventLineKind EventLineKindOf(std::string_view line) {
  // Inside a JSON string the quotes are escaped, so this text only starts a member.
  constexpr std::string_view kKey = "\"event\":\"";
  const size_t at = line.find(kKey);
  if (at == std::string_view::npos) return EventLineKind::Other;
  const std::string_view rest = line.substr(at + kKey.size());
  // Without a closing quote, find answers npos and the whole rest is taken as the name.
  const std::string_view name = rest.substr(0, rest.find('"'));
  if (name == "progress") return EventLineKind::Progress;
  if (name == "status") return EventLineKind::Status;
  if (name == "result" || name == "exit") return EventLineKind::Final;
  return EventLineKind::Other;
}

std::string EventLineQueue::Label() const {
  return "event stream (descriptor " + std::to_string(out_.Fd()) + ")";
}

void EventLineQueue::Push(std::string line, EventLineKind kind) {
  if (failed_) return;
  if (kind == EventLineKind::Progress) {
    // Only the newest count matters to a reader that is behind.
    for (auto at = queue_.begin(); at != queue_.end(); ++at) {
      // A partly written front progress line is kept, so at most two progress lines can wait: that
      // one and the newest.
      if (at->kind != EventLineKind::Progress || (at == queue_.begin() && frontWritten_ > 0)) continue;
      Drop(at);
      break;  // there is never more than one
    }
  }
  queuedBytes_ += line.size();
  queue_.push_back({std::move(line), kind});
  WriteWhatFits();
  // The loop stops once under the limit or when nothing may be dropped, so Final lines and a
  // partly written front line can keep the queue over the bound.
  while (queuedBytes_ > limits_.queuedBytes && DropOne()) {
  }
}

void EventLineQueue::WriteWhatFits() {
  while (!queue_.empty() && !failed_) {
    const std::string& text = queue_.front().text;
    int err = 0;
    const long n = out_.WriteNow(std::string_view(text).substr(frontWritten_), err);
    if (n < 0) {
      failed_ = true;
      queue_.clear();
      queuedBytes_ = 0;
      Diagnose(Label() + ": cannot write: " + ReasonText(err));
      return;
    }
    if (n == 0) return;
    frontWritten_ += static_cast<size_t>(n);
    // queuedBytes_ falls with each written byte here, while Drop subtracts a whole text. This
    // holds together because Drop is never used on a started front line.
    queuedBytes_ -= static_cast<size_t>(n);
    if (frontWritten_ < text.size()) continue;
    queue_.pop_front();
    frontWritten_ = 0;
  }
}

void EventLineQueue::Drop(std::deque<Line>::iterator at) {
  queuedBytes_ -= at->text.size();
  ++dropped_;
  if (at->kind == EventLineKind::Progress) ++droppedProgress_;
  queue_.erase(at);
}

bool EventLineQueue::DropOne() {
  // A queued count is the newest one: the texts beside it go before it.
  for (const EventLineKind kind : {EventLineKind::Status, EventLineKind::Progress, EventLineKind::Other}) {
    // The front line may be half written: it stays, or the reader would get a broken line.
    const auto first = queue_.begin() + (frontWritten_ > 0 ? 1 : 0);
    const auto at = std::find_if(first, queue_.end(), [kind](const Line& line) { return line.kind == kind; });
    if (at != queue_.end()) {
      Drop(at);
      return true;
    }
  }
  return false;
}

void EventLineQueue::Finish(const std::function<bool()>& stop) {
  // Makes Finish idempotent, so the destructor does not wait or report a second time after an
  // explicit call.
  if (finished_) return;
  finished_ = true;
  using Steady = std::chrono::steady_clock;
  const Steady::time_point end = Steady::now() + std::chrono::milliseconds(limits_.finishWaitMs);
  WriteWhatFits();
  bool stopped = false;
  while (!queue_.empty() && !failed_) {
    if (stop && stop()) {
      stopped = true;
      break;
    }
    // Rounding up means a fraction of a millisecond still left buys one more short wait instead of
    // ending the loop.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Steady::now()).count();
    if (left <= 0) break;
    const uint32_t wait = static_cast<uint32_t>(left);
    // When a stop predicate is given, waits last at most kStopCheckMs, so stop is asked again
    // within 100 ms.
    out_.WaitWritable(stop ? std::min(wait, kStopCheckMs) : wait);
    WriteWhatFits();
  }
  if (dropped_ > 0) {
    Diagnose(Label() + ": the reader fell behind: " + std::to_string(dropped_) + " events dropped (" +
             std::to_string(droppedProgress_) + " of them progress)");
  }
  // Lines still queued after the wait are reported here and are not added to dropped_.
  if (!queue_.empty() && !failed_) {
    Diagnose(Label() + ": the reader took none of the last " + std::to_string(queue_.size()) + " events " +
             (stopped ? std::string("before the wait was interrupted") : "within " + Duration(limits_.finishWaitMs)));
  }
}
