#pragma once
// Writing whole lines to a descriptor the caller names (--events-fd=N), unbuffered, so that
// a reader sees every line as soon as it is complete and never a part of one.
#include <cstdint>
#include <string_view>

namespace platform {

// True when `fd` is an open descriptor that can be written.
bool DescriptorWritable(int fd);
// Writes every byte, retrying after interrupts and short writes; false with the errno in
// `err` when the descriptor fails (a reader that went away: EPIPE, never a signal).
bool WriteAllToDescriptor(int fd, std::string_view bytes, int& err);

// A descriptor written without ever waiting for its reader: a pipe that nobody reads must not
// hold the program. Whatever it changes on the descriptor it puts back when it ends.
class DescriptorWriter {
 public:
  explicit DescriptorWriter(int fd);
  ~DescriptorWriter();
  DescriptorWriter(const DescriptorWriter&) = delete;
  DescriptorWriter& operator=(const DescriptorWriter&) = delete;

  int Fd() const { return fd_; }
  // Writes what the descriptor takes now: the count (0 when it is full, possibly fewer bytes
  // than given), or -1 with the errno in `err` when it failed (a reader gone: EPIPE).
  long WriteNow(std::string_view bytes, int& err);
  // Waits until the descriptor may take bytes again, at most `ms`; a system that cannot
  // tell waits a short while. False when nothing changed within the time.
  bool WaitWritable(uint32_t ms);

 private:
  int fd_;
  // Windows: the pipe was put into non-blocking mode and goes back when this ends.
  bool restoreBlocking_ = false;
};

}  // namespace platform
