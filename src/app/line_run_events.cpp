/*
 * Writes a child run's event lines through a non-blocking writer and keeps what the reader has not
 * yet taken in a queue bounded by a byte limit. Push first flushes, then asks MakeRoom whether the
 * new line may join. Result and exit lines always may. A progress line is dropped when the queue
 * is full. Any other line evicts the oldest waiting progress line, or is itself dropped when there
 * is none. Flush tracks how much of the front line went out, so each line reaches the reader
 * whole. Finish waits in short steps for the queue to drain and counts whatever is left as
 * dropped.
 */
#include "app/line_run_events.h"

#include <algorithm>

#include "common/clock.h"
#include "common/diagnostics.h"

namespace {

// The event name sits near the start of a line ({"v":1,"event":"...): no need to parse it all.
constexpr size_t kNameWindow = 48;

// Searches only the first kNameWindow bytes past the needle's length. The same quoted name
// appearing later in a long line, for instance inside a text field, does not count.
bool Names(std::string_view line, std::string_view event) {
  const std::string needle = "\"event\":\"" + std::string(event) + "\"";
  return line.substr(0, kNameWindow + needle.size()).find(needle) != std::string_view::npos;
}

}  // namespace

bool IsEssentialEventLine(std::string_view line, bool& progress) {
  progress = Names(line, "progress");
  return !progress && (Names(line, "result") || Names(line, "exit"));
}

LineEventsOutput::LineEventsOutput(std::string name, Write write, WaitRoom waitRoom, size_t limitBytes)
    : name_(std::move(name)), write_(std::move(write)), waitRoom_(std::move(waitRoom)), limit_(limitBytes) {}

// The limit is checked before the new line is added, so the queue can exceed limitBytes by one
// line. Essential lines pass at any size.
bool LineEventsOutput::MakeRoom(bool essential, bool progress) {
  if (queuedBytes_ < limit_ || essential) return true;
  if (progress) return false;
  // The oldest waiting progress line makes room; the first line may be half written.
  for (size_t i = headWritten_ > 0 ? 1 : 0; i < queue_.size(); ++i) {
    bool queuedProgress = false;
    IsEssentialEventLine(queue_[i], queuedProgress);
    if (!queuedProgress) continue;
    queuedBytes_ -= queue_[i].size();
    queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(i));
    ++dropped_;
    return true;
  }
  return false;
}

void LineEventsOutput::Push(std::string line) {
  if (failed_) return;
  // Flushing first lets space the reader has freed since the last call count in the room check.
  Flush();
  bool progress = false;
  const bool essential = IsEssentialEventLine(line, progress);
  if (!MakeRoom(essential, progress)) {
    ++dropped_;
    return;
  }
  queuedBytes_ += line.size();
  queue_.push_back(std::move(line));
  Flush();
}

void LineEventsOutput::Flush() {
  while (!failed_ && !queue_.empty()) {
    const std::string& head = queue_.front();
    int err = 0;
    const long n = write_(std::string_view(head).substr(headWritten_), err);
    if (n < 0) {
      failed_ = true;
      Diagnose(name_ + ": cannot write: " + ReasonText(err));
      queue_.clear();
      queuedBytes_ = 0;
      return;
    }
    if (n == 0) return;
    headWritten_ += static_cast<size_t>(n);
    if (headWritten_ < head.size()) continue;
    queuedBytes_ -= head.size();
    queue_.pop_front();
    headWritten_ = 0;
  }
}

void LineEventsOutput::Finish(int ms, const std::function<bool()>& stop) {
  const uint32_t begun = TickMs();
  Flush();
  while (!failed_ && !queue_.empty() && !stop()) {
    const uint32_t spent = TickMs() - begun;
    if (spent >= static_cast<uint32_t>(ms)) break;
    // Short waits, so that an interrupt is seen soon.
    waitRoom_(std::min<int>(100, ms - static_cast<int>(spent)));
    Flush();
  }
  // After a write failure Flush has already emptied the queue, and no drop count is reported; the
  // failure has its own diagnostic.
  if (!failed_) dropped_ += queue_.size();
  queue_.clear();
  queuedBytes_ = 0;
  if (dropped_ > 0 && !failed_)
    Diagnose(name_ + ": the reader fell behind; " + std::to_string(dropped_) + " event" + (dropped_ == 1 ? "" : "s") +
             " dropped");
}
