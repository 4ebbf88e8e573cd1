#include "platform/descriptor_output.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

namespace platform {
namespace {

// A pipe whose reader has gone must fail the write, not end the program.
void IgnoreBrokenPipes() {
  static const bool ignored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignored;
}

bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

}  // namespace

bool DescriptorWritable(int fd) {
  const int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

bool WriteAllToDescriptor(int fd, std::string_view bytes, int& err) {
  IgnoreBrokenPipes();
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The descriptor's own flags are shared with every process that holds it (a terminal, the
// shell's pipe), so O_NONBLOCK is never set: a socket gets MSG_DONTWAIT, and a pipe, FIFO or
// terminal is written only when poll() says it has room, at most PIPE_BUF bytes at a time,
// which a pipe with room takes without waiting. A regular file never keeps a writer waiting.
DescriptorWriter::DescriptorWriter(int fd) : fd_(fd) { IgnoreBrokenPipes(); }

DescriptorWriter::~DescriptorWriter() = default;

long DescriptorWriter::WriteNow(std::string_view bytes, int& err) {
  if (bytes.empty()) return 0;
  struct stat st {};
  if (fstat(fd_, &st) != 0) {
    err = errno;
    return -1;
  }
  for (;;) {
    ssize_t n = 0;
    if (S_ISSOCK(st.st_mode)) {
      n = send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    } else if (S_ISREG(st.st_mode)) {
      n = write(fd_, bytes.data(), bytes.size());
    } else {
      pollfd entry{fd_, POLLOUT, 0};
      const int ready = poll(&entry, 1, 0);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return 0;
      // POLLERR on a pipe: its reader has gone, and the write below says so.
      n = write(fd_, bytes.data(), std::min<size_t>(bytes.size(), PIPE_BUF));
    }
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (WouldBlock(errno)) return 0;  // a descriptor its owner made non-blocking
    err = errno;
    return -1;
  }
}

bool DescriptorWriter::WaitWritable(uint32_t ms) {
  using Steady = std::chrono::steady_clock;
  const Steady::time_point end = Steady::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Steady::now()).count();
    if (left <= 0) return false;
    pollfd entry{fd_, POLLOUT, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return true;  // the next write tells what is wrong
  }
}

}  // namespace platform
