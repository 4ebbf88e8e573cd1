#include "tcp_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "unique_fd.h"
#include "write_all.h"

namespace sim {
namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("printer-sim: " + what + ": " + std::strerror(errno));
}

// One connection at a time: while one is open the listener is not watched, so the next
// host waits in the backlog, as at a printer's single socket.
class TcpLink : public Link {
 public:
  explicit TcpLink(UniqueFd listener) : listener_(std::move(listener)) {}

  int DataFd() const override { return connection_.Get(); }
  int ControlFd() const override { return connection_.Valid() ? -1 : listener_.Get(); }

  Change OnControlReady() override {
    Change change;
    if (connection_.Valid()) return change;
    int fd = ::accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      connection_.Reset(fd);
      change.opened = 1;
    }
    return change;
  }

  ReadResult Read(char* buffer, size_t max) override {
    if (!connection_.Valid()) return {ReadStatus::kNothing, 0};
    ssize_t n = ::recv(connection_.Get(), buffer, max, 0);
    if (n > 0) return {ReadStatus::kData, size_t(n)};
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      return {ReadStatus::kNothing, 0};
    }
    connection_.Reset();
    return {ReadStatus::kClosed, 0};
  }

  bool Write(std::string_view bytes, const std::atomic<bool>& stop) override {
    return connection_.Valid() && WriteAll(connection_.Get(), bytes, stop, true);
  }

  std::optional<LineSettings> Line() const override { return std::nullopt; }
  bool HostPresent() const override { return connection_.Valid(); }

  // FIN first; the kernel answers bytes that arrive after the close with a reset.
  void CloseInOrder() override {
    if (!connection_.Valid()) return;
    ::shutdown(connection_.Get(), SHUT_WR);
    connection_.Reset();
  }

  bool Writable() const override { return WritableNow(connection_.Get()); }

  // A zero linger makes close() send a reset: the host's next send fails at once.
  void HangUp() override {
    if (!connection_.Valid()) return;
    linger hard{1, 0};
    ::setsockopt(connection_.Get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    connection_.Reset();
  }

 private:
  UniqueFd listener_;
  UniqueFd connection_;
};

}  // namespace

std::unique_ptr<Link> MakeTcpLink(uint16_t* port) {
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listener.Valid()) Fail("cannot make a socket");
  int yes = 1;
  ::setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(*port);
  if (::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    Fail("cannot bind 127.0.0.1");
  }
  if (::listen(listener.Get(), 8) != 0) Fail("cannot listen");
  socklen_t length = sizeof address;
  if (::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    Fail("cannot read the port");
  }
  *port = ntohs(address.sin_port);
  return std::make_unique<TcpLink>(std::move(listener));
}

}  // namespace sim
