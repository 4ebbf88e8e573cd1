/*
 * Picks at construction how writes reach `fd` so that none waits for the reader. Sockets get
 * per-call non-blocking sends, pipes a reopened non-blocking description, and other descriptors
 * plain writes.
 */
#include "platform/nonblocking_outlet.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace platform {

NonBlockingOutlet::NonBlockingOutlet(int fd) : fd_(fd) {
  struct stat info {};
  // If fstat fails, the descriptor is written as Plain.
  if (::fstat(fd, &info) != 0) return;
  if (S_ISSOCK(info.st_mode)) {
    way_ = Way::Socket;
  } else if (S_ISFIFO(info.st_mode)) {
    // Reopening the pipe through /proc gives a description whose O_NONBLOCK is ours alone.
    own_ = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // When the reopen fails, pipe writes fall back to polling first and writing at most PIPE_BUF
    // bytes.
    way_ = own_ >= 0 ? Way::OwnPipe : Way::SmallPipeWrites;
  }
}

NonBlockingOutlet::~NonBlockingOutlet() {
  if (own_ >= 0) ::close(own_);
}

long NonBlockingOutlet::Write(std::string_view bytes, int& err) {
  if (bytes.empty()) return 0;
  ssize_t n = -1;
  switch (way_) {
    case Way::Socket:
      n = ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      break;
    case Way::OwnPipe:
      n = ::write(own_, bytes.data(), bytes.size());
      break;
    case Way::SmallPipeWrites:
      // A pipe that polls writable has room for PIPE_BUF bytes at least.
      if (!WaitWritable(0)) return 0;
      n = ::write(fd_, bytes.data(), std::min<size_t>(bytes.size(), PIPE_BUF));
      break;
    case Way::Plain:
      n = ::write(fd_, bytes.data(), bytes.size());
      break;
  }
  if (n >= 0) return static_cast<long>(n);
  // EINTR counts as nothing taken, like a full pipe, so the caller tries again.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  err = errno;
  return -1;
}

bool NonBlockingOutlet::WaitWritable(int ms) {
  // Polls the reopened description when there is one, otherwise the caller's descriptor.
  pollfd target{own_ >= 0 ? own_ : fd_, POLLOUT, 0};
  return ::poll(&target, 1, ms) > 0 && (target.revents & POLLOUT) != 0;
}

}  // namespace platform
