/*
 * Listens on the loopback address on a port the kernel picks, then talks with the single
 * connection that Accept takes. Receive and PeerClosed both poll before reading, so each gives up
 * after its timeout instead of blocking.
 */
#include "comm/tcp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

LoopbackPeer::LoopbackPeer(int receiveBuffer) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("socket failed");
  // Set on the listener before listen, so the accepted connection inherits the small buffer.
  if (receiveBuffer > 0)
    setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  // The zeroed port asks the kernel for a free one, which getsockname then reports.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 4) != 0)
    throw std::runtime_error("bind/listen failed");
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

LoopbackPeer::~LoopbackPeer() {
  if (connection_ >= 0) close(connection_);
  CloseListener();
}

void LoopbackPeer::CloseListener() {
  if (listener_ >= 0) close(listener_);
  // Reset to -1 so the destructor does not close it a second time.
  listener_ = -1;
}

Text LoopbackPeer::Endpoint() const { return FromUtf8("127.0.0.1:" + std::to_string(port_)); }

bool LoopbackPeer::Accept(int timeoutMs) {
  pollfd entry{listener_, POLLIN, 0};
  if (poll(&entry, 1, timeoutMs) <= 0) return false;
  connection_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  return connection_ >= 0;
}

void LoopbackPeer::Send(const std::string& bytes) {
  // MSG_NOSIGNAL turns a send on a closed connection into an error instead of SIGPIPE; a partial
  // send also counts as failure.
  if (send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("send failed");
}

std::string LoopbackPeer::Receive(size_t count, int timeoutMs, int pauseMs) {
  std::string out;
  char buffer[4096];
  while (out.size() < count) {
    // Pausing before each read lets bytes pile up, and with a small receive buffer it keeps the
    // sender waiting.
    if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    pollfd entry{connection_, POLLIN, 0};
    if (poll(&entry, 1, timeoutMs) <= 0) break;
    const ssize_t n = recv(connection_, buffer, std::min(sizeof buffer, count - out.size()), 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

bool LoopbackPeer::PeerClosed(int timeoutMs) {
  pollfd entry{connection_, POLLIN, 0};
  if (poll(&entry, 1, timeoutMs) <= 0) return false;
  char c;
  // A peek that returns 0 means the peer has finished; pending data gives false and stays queued
  // for Receive.
  return recv(connection_, &c, 1, MSG_PEEK) == 0;
}
