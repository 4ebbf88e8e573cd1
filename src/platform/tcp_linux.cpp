#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "platform/port_io_linux.h"

namespace platform {
namespace {

using portio::UniqueFd;

bool WaitForConnection(int fd, uint32_t timeoutMs, int& err) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int timeout = -1;
    if (timeoutMs > 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        err = ETIMEDOUT;
        return false;
      }
      timeout = static_cast<int>(left.count());
    }
    pollfd entry{fd, POLLOUT, 0};
    const int ready = poll(&entry, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      err = errno;
      return false;
    }
    if (ready > 0) break;
  }
  int soError = 0;
  socklen_t length = sizeof(soError);
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0) {
    err = errno;
    return false;
  }
  if (soError != 0) {
    err = soError;
    return false;
  }
  return true;
}

}  // namespace

bool ParseIpv4(const std::string& text, uint32_t& addressNetworkOrder) {
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
  addressNetworkOrder = address.s_addr;
  return true;
}

std::unique_ptr<PortDevice> ConnectTcp(uint32_t addressNetworkOrder, uint16_t port,
                                       uint32_t timeoutMs, int& err) {
  // Windows refuses to connect to the unspecified address; Linux would reach this machine.
  if (addressNetworkOrder == INADDR_ANY) {
    err = EADDRNOTAVAIL;
    return nullptr;
  }
  UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) {
    err = errno;
    return nullptr;
  }
  const int on = 1;
  if (setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
      setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0) {
    err = errno;
    return nullptr;
  }
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = addressNetworkOrder;
  if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) {
      err = errno;
      return nullptr;
    }
    if (!WaitForConnection(fd.Get(), timeoutMs, err)) return nullptr;
  }
  return portio::MakeFdPortDevice(std::move(fd), portio::FdTraits{.socket = true});
}

}  // namespace platform
