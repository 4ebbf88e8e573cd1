#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "platform/port_io_linux.h"
#include "platform/terminal.h"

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

enum class RoomWait { Ready, TimedOut, Failed };

// Waits until the socket reports room: with TCP_NOTSENT_LOWAT set, once fewer than half the
// limit's bytes are unsent. An abort asked for by a signal ends the wait as a timeout does.
RoomWait WaitForRoom(int fd, std::optional<std::chrono::steady_clock::time_point> end, int& err) {
  for (;;) {
    if (InterruptPending()) return RoomWait::TimedOut;
    int timeout = -1;
    if (end) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*end - std::chrono::steady_clock::now()).count();
      if (left <= 0) return RoomWait::TimedOut;
      timeout = left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left);
    }
    pollfd entry{fd, POLLOUT, 0};
    const int ready = poll(&entry, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      err = errno;
      return RoomWait::Failed;
    }
    // A hang-up or an error counts as ready: the send that follows reports it.
    if (ready > 0) return RoomWait::Ready;
  }
}

// A connected TCP socket: the descriptor device, writes that leave at most `unsentLimit`
// bytes unsent, and a close that resets the connection.
class TcpDevice final : public PortDevice {
 public:
  TcpDevice(int fd, std::unique_ptr<PortDevice> device, uint32_t unsentLimit)
      : fd_(fd), device_(std::move(device)), unsentLimit_(unsentLimit) {}

  bool Read(uint8_t* buffer, size_t size, const ReadWait& wait, size_t& got, int& err) override {
    return device_->Read(buffer, size, wait, got, err);
  }
  // The low-water mark alone lets a write fill the socket's last segment (up to 64 KiB on
  // loopback) past it; handing over no more than the room left keeps the bound exact.
  bool Write(const uint8_t* bytes, size_t size, uint32_t timeoutMs, size_t& written,
             int& err) override {
    if (unsentLimit_ == 0 || closed_) return device_->Write(bytes, size, timeoutMs, written, err);
    written = 0;
    std::optional<std::chrono::steady_clock::time_point> end;
    if (timeoutMs > 0) end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (written < size) {
      int unsent = 0;
      if (ioctl(fd_, SIOCOUTQNSD, &unsent) != 0) {
        err = errno;
        return false;
      }
      const uint32_t queued = unsent > 0 ? static_cast<uint32_t>(unsent) : 0;
      if (queued < unsentLimit_) {
        const size_t part = std::min<size_t>(size - written, unsentLimit_ - queued);
        size_t took = 0;
        if (!device_->Write(bytes + written, part, WaitLeft(end), took, err)) return false;
        written += took;
        if (took < part) return true;  // its wait ran out
        continue;
      }
      switch (WaitForRoom(fd_, end, err)) {
        case RoomWait::Ready:
          break;
        case RoomWait::TimedOut:
          return true;
        case RoomWait::Failed:
          return false;
      }
    }
    return true;
  }
  bool ApplySerialLine(const SerialLine& line, int& err) override {
    return device_->ApplySerialLine(line, err);
  }
  // SIOCOUTQ: bytes unsent or sent and not yet acknowledged.
  bool OutputQueueBytes(uint32_t& bytes, int& err) override {
    return device_->OutputQueueBytes(bytes, err);
  }
  bool PendingFailure(int& failure, int& err) override {
    return device_->PendingFailure(failure, err);
  }
  bool ModemStatus(uint32_t& bits, int& err) override { return device_->ModemStatus(bits, err); }
  bool Close(int& err) override {
    closed_ = true;
    return device_->Close(err);
  }
  // A zero linger makes the close a reset: the kernel drops the queue instead of sending it.
  bool CloseDiscarding(int& err) override {
    if (!closed_) {
      const linger hard{1, 0};
      setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    return Close(err);
  }

 private:
  // What is left of a wait that ends at `end` (0: none, no limit), at least 1 ms.
  static uint32_t WaitLeft(std::optional<std::chrono::steady_clock::time_point> end) {
    if (!end) return 0;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*end - std::chrono::steady_clock::now()).count();
    return left <= 1 ? 1 : left > 0x7fffffff ? 0x7fffffff : static_cast<uint32_t>(left);
  }

  int fd_;  // owned by device_; valid until closed_
  std::unique_ptr<PortDevice> device_;
  uint32_t unsentLimit_;
  bool closed_ = false;
};

}  // namespace

bool ParseIpv4(const std::string& text, uint32_t& addressNetworkOrder) {
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
  addressNetworkOrder = address.s_addr;
  return true;
}

std::unique_ptr<PortDevice> ConnectTcp(uint32_t addressNetworkOrder, uint16_t port,
                                       uint32_t timeoutMs, int& err, uint32_t queueLimitBytes) {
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
  // Unsent bytes beyond the limit make a write wait (and poll() report no room), while the
  // send buffer keeps its own size: what is in flight over a fast link is not throttled.
  if (queueLimitBytes > 0 && setsockopt(fd.Get(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &queueLimitBytes,
                                        sizeof queueLimitBytes) != 0) {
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
  const int raw = fd.Get();
  return std::make_unique<TcpDevice>(
      raw, portio::MakeFdPortDevice(std::move(fd), portio::FdTraits{.socket = true}), queueLimitBytes);
}

}  // namespace platform
