/*
 * Pushes bytes through a non-blocking descriptor, using poll to wait for room, and probes
 * writability without waiting; the TCP link uses both for its connection.
 */
#include "write_all.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace sim {

bool WriteAll(int fd, std::string_view bytes, const std::atomic<bool>& stop, bool is_socket) {
  while (!bytes.empty()) {
    if (stop) return false;
    ssize_t written = is_socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                : ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      // A partial write drops only what was taken, so 10 bytes with 4 written leaves 6 for the
      // next pass.
      bytes.remove_prefix(size_t(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pfd{fd, POLLOUT, 0};
      // Short waits so that a stop is noticed while the host is not reading.
      if (::poll(&pfd, 1, 50) < 0 && errno != EINTR) return false;
      if (pfd.revents & (POLLERR | POLLNVAL)) return false;
      continue;
    }
    // Zero bytes written, or any other error, fails the write.
    return false;
  }
  return true;
}

bool WritableNow(int fd) {
  if (fd < 0) return false;
  pollfd entry{fd, POLLOUT, 0};
  // A zero timeout never blocks, and results without POLLOUT, such as POLLNVAL alone, give false.
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLOUT);
}

}  // namespace sim
