#pragma once
// Writing to a descriptor the caller names (--events-fd=N) without ever waiting for its
// reader: a reader that stops must not stop the writer.
#include <string_view>

namespace platform {

class NonBlockingOutlet {
 public:
  // A pipe or FIFO gets an open file description of its own in non-blocking mode (the flags
  // others share on `fd` stay as they are); a socket is sent to with "don't wait"; a file or
  // terminal is written as usual.
  explicit NonBlockingOutlet(int fd);
  ~NonBlockingOutlet();
  NonBlockingOutlet(const NonBlockingOutlet&) = delete;
  NonBlockingOutlet& operator=(const NonBlockingOutlet&) = delete;

  // Bytes taken now, 0 when the reader is behind; -1 with the errno in `err` when the
  // descriptor failed for good (a reader that went away: EPIPE, never a signal).
  long Write(std::string_view bytes, int& err);
  // Waits up to `ms` for room; false when there is none.
  bool WaitWritable(int ms);

 private:
  enum class Way { Plain, OwnPipe, SmallPipeWrites, Socket };
  int fd_;
  int own_ = -1;
  Way way_ = Way::Plain;
};

}  // namespace platform
