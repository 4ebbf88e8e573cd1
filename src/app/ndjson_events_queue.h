#pragma once
// The event stream's lines on their way to a descriptor whose reader may be slow or stuck:
// each line is written as far as the descriptor takes it without waiting, the rest waits in
// a bounded queue and goes out with the next line. A reader that falls behind never slows
// the run; it loses intermediate lines instead: first every `progress` count a newer one
// stands in for, then, over the bound, `status` texts, the newest count, and the rest. The last lines (`result`,
// `exit`) are never dropped: Finish() waits for the reader to take them, for a bounded time.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "platform/descriptor_output.h"

// What a line is to the queue: which lines it may drop, and in which order.
enum class EventLineKind {
  Progress,  // superseded by the next count
  Status,    // intermediate texts of the status box
  Other,     // start, message, info, verify, ...: dropped only when nothing else is left
  Final,     // result, exit: never dropped
};

// The kind of a whole event line by its "event" name (a line that is no event is Other).
EventLineKind EventLineKindOf(std::string_view line);

class EventLineQueue {
 public:
  struct Limits {
    // Bytes waiting for the reader, beyond which lines are dropped.
    size_t queuedBytes = 256 * 1024;
    // How long Finish() waits for the reader to take what is left.
    uint32_t finishWaitMs = 5000;
  };

  explicit EventLineQueue(int fd) : EventLineQueue(fd, Limits{}) {}
  EventLineQueue(int fd, Limits limits);
  // Finish()es.
  ~EventLineQueue();
  EventLineQueue(const EventLineQueue&) = delete;
  EventLineQueue& operator=(const EventLineQueue&) = delete;

  // One whole line, with its newline. Never waits.
  void Push(std::string line, EventLineKind kind);
  // Writes what the reader takes now, for a caller with nothing new to push.
  void Flush() { WriteWhatFits(); }
  // Waits up to Limits::finishWaitMs for the reader to take every line still queued, then says
  // once on the diagnostics channel how many lines were dropped or left unwritten. Later
  // lines are written as far as the descriptor takes them at once.
  void Finish() { Finish({}); }
  // The same, and the wait ends early once `stop` answers true (asked at short intervals), so
  // that a second interrupt is not kept waiting for a reader that is stuck.
  void Finish(const std::function<bool()>& stop);

  // Lines dropped so far (of every kind; progress alone) and those still waiting.
  uint64_t Dropped() const { return dropped_; }
  uint64_t DroppedProgress() const { return droppedProgress_; }
  size_t Queued() const { return queue_.size(); }

  // The line writer for NdjsonEvents.
  std::function<void(const std::string&, EventLineKind)> Writer() {
    return [this](const std::string& line, EventLineKind kind) { Push(line, kind); };
  }

 private:
  struct Line {
    std::string text;
    EventLineKind kind;
  };

  // Writes queued lines while the descriptor takes them; a failed descriptor is given up
  // after one diagnostic line.
  void WriteWhatFits();
  // Drops the oldest queued line the reader has not begun, of the least needed kind; false when
  // nothing may go.
  bool DropOne();
  void Drop(std::deque<Line>::iterator at);
  std::string Label() const;

  platform::DescriptorWriter out_;
  Limits limits_;
  std::deque<Line> queue_;
  size_t queuedBytes_ = 0;
  // Bytes of the front line already written: that line must be finished before any other.
  size_t frontWritten_ = 0;
  uint64_t dropped_ = 0;
  uint64_t droppedProgress_ = 0;
  bool failed_ = false;
  bool finished_ = false;
};
