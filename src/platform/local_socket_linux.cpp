/*
 * Tells whether a Unix domain socket accepts by trying one non-blocking connect, closing the
 * socket at once either way.
 */
#include "platform/local_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "common/diagnostics.h"

namespace platform {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool LocalSocketAccepts(const std::string& path, std::string& reason) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // At most one byte short of sun_path, leaving room for a pathname's terminating null.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    reason = "not a socket name";
    return false;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  const bool abstract = path[0] == '@';
  if (abstract) address.sun_path[0] = '\0';
  // A pathname's length counts its null, zeroed by the {} above. An abstract name is counted by
  // length alone, its '@' replaced by the leading null: "@x" gives the offset plus 2.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 0 : 1));
  // Not blocking: a server whose queue is full is there all the same.
  const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.get() < 0) {
    reason = ReasonText(errno);
    return false;
  }
  // EAGAIN from a non-blocking connect means the listener's queue is full; it is still listening.
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0 || errno == EAGAIN ||
      errno == EINPROGRESS) {
    return true;
  }
  reason = ReasonText(errno);
  return false;
}

}  // namespace platform
