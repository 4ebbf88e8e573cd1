#pragma once
// The merged event stream of a line run, written without ever waiting for its reader: a
// reader that stops must not stop the parent (nor its answer to Ctrl-C). Lines wait in a
// bounded queue; when it is full, intermediate progress goes first, then other lines, never
// a result or an exit.
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

class LineEventsOutput {
 public:
  // Writes what it can now: bytes taken (0 when the reader is behind), -1 with the errno in
  // `err` when the stream failed for good.
  using Write = std::function<long(std::string_view bytes, int& err)>;
  // Waits up to `ms` for the reader to make room; false when it did not.
  using WaitRoom = std::function<bool(int ms)>;

  LineEventsOutput(std::string name, Write write, WaitRoom waitRoom, size_t limitBytes);

  // Queues one line (with its newline) and writes what the reader takes now.
  void Push(std::string line);
  // Writes what the reader takes now.
  void Flush();
  // At the end: waits up to `ms` in all for the queue to drain, stopping early when
  // `stop` answers true; what is left counts as dropped. Says once on stderr how many lines
  // were dropped, when any was.
  void Finish(int ms, const std::function<bool()>& stop);

  size_t Dropped() const { return dropped_; }
  size_t Queued() const { return queue_.size(); }

 private:
  bool MakeRoom(bool essential, bool progress);

  std::string name_;
  Write write_;
  WaitRoom waitRoom_;
  size_t limit_;
  std::deque<std::string> queue_;
  size_t queuedBytes_ = 0;
  size_t headWritten_ = 0;  // bytes of the first line already written
  size_t dropped_ = 0;
  bool failed_ = false;
};

// True for a "result" or "exit" line, which are never dropped; `progress` set for a
// "progress" line.
bool IsEssentialEventLine(std::string_view line, bool& progress);
