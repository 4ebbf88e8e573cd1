// TCP ports over Windows Sockets 2: non-blocking sockets whose waits go through an event, so
// that an abort request ends them as on Linux.
// The TCP statistics query exists from Windows 10 1703 on; older systems (and Wine) refuse it
// at run time, and the program then knows nothing of what the peer took.
#ifndef NTDDI_VERSION
#define NTDDI_VERSION 0x0A000003
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/io_wait_windows.h"
#include "platform/port_device.h"
#include "platform/unique_handle_windows.h"
#include "platform/win32_errors_windows.h"

namespace platform {
namespace {

using win::EndAfter;
using win::Earlier;
using win::SteadyClock;
using win::TimePoint;
using win::WaitOutcome;

// The result is computed once and kept for the process, so a failed WSAStartup is never retried
// and every later caller sees the same false; WSACleanup is never called.
bool StartWinsock() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// Owns one SOCKET and closes it on destruction; Release hands it on without closing, and copies
// are forbidden so two owners never close the same socket.
class Socket {
 public:
  explicit Socket(SOCKET s) : s_(s) {}
  ~Socket() { Reset(); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  SOCKET Get() const { return s_; }
  bool Valid() const { return s_ != INVALID_SOCKET; }
  SOCKET Release() {
    const SOCKET s = s_;
    s_ = INVALID_SOCKET;
    return s;
  }
  // Returns 0 when there was nothing to close or closesocket succeeded, otherwise the errno-style
  // value of the socket error.
  int Reset() {
    if (s_ == INVALID_SOCKET) return 0;
    const int result = closesocket(Release());
    return result == 0 ? 0 : win::LastSocketErrno();
  }

 private:
  SOCKET s_;
};

// Start must succeed before Read or Write, because Wait blocks on event_, which only fires once
// WSAEventSelect has tied it to the socket's read, write and close events.
class SocketDevice final : public PortDevice {
 public:
  explicit SocketDevice(SOCKET s) : socket_(s), event_(WSACreateEvent()) {}

  bool Start(int& err) {
    if (!event_.Valid() || WSAEventSelect(socket_.Get(), event_.Get(), FD_READ | FD_WRITE | FD_CLOSE) != 0) {
      err = win::LastSocketErrno();
      return false;
    }
    return true;
  }

  // Returns true with whatever arrived when the buffer is full, on first data if asked, or when
  // the total or gap deadline passes. The gap deadline only exists after some data: with
  // intervalMs 50, each chunk pushes the deadline to 50 ms after it, and the earlier of that and
  // the total end bounds the next wait.
  bool Read(uint8_t* buffer, size_t size, const ReadWait& wait, size_t& got, int& err) override {
    got = 0;
    if (size == 0) return true;
    const std::optional<TimePoint> totalEnd = EndAfter(wait.totalMs);
    std::optional<TimePoint> gapEnd;
    for (;;) {
      const int n = recv(socket_.Get(), reinterpret_cast<char*>(buffer + got), Chunk(size - got), 0);
      if (n > 0) {
        got += static_cast<size_t>(n);
        if (got == size || wait.returnOnFirstData) return true;
        const TimePoint now = SteadyClock::now();
        if (totalEnd && now >= *totalEnd) return true;
        if (wait.intervalMs > 0) gapEnd = now + std::chrono::milliseconds(wait.intervalMs);
        continue;
      }
      // A return of 0 is the peer's orderly close; with nothing read yet it is reported as
      // ECONNRESET.
      const int error = n == 0 ? 0 : WSAGetLastError();
      if (error != WSAEWOULDBLOCK) {
        // What arrived before the end is delivered; the next read reports the end itself.
        if (got > 0) return true;
        err = n == 0 ? ECONNRESET : win::ErrnoFromWinsock(error);
        return false;
      }
      switch (Wait(Earlier(totalEnd, gapEnd), err)) {
        case WaitOutcome::Ready:
          break;
        case WaitOutcome::TimedOut:
          return true;
        case WaitOutcome::Failed:
          return false;
      }
    }
  }

  // A timeout returns true with a partial count, so the caller must compare written with size;
  // handed_ counts every accepted byte for OutputQueueBytes.
  bool Write(const uint8_t* bytes, size_t size, uint32_t timeoutMs, size_t& written, int& err) override {
    written = 0;
    const std::optional<TimePoint> end = EndAfter(timeoutMs);
    while (written < size) {
      const int n = send(socket_.Get(), reinterpret_cast<const char*>(bytes + written), Chunk(size - written), 0);
      if (n > 0) {
        written += static_cast<size_t>(n);
        handed_ += static_cast<uint64_t>(n);
        continue;
      }
      if (n == 0) return true;
      const int error = WSAGetLastError();
      if (error != WSAEWOULDBLOCK) {
        err = win::ErrnoFromWinsock(error);
        return false;
      }
      // closed_ is latched by an earlier Wait that saw FD_CLOSE; checking it here makes a send
      // that cannot proceed after the peer closed fail at once instead of waiting out the
      // deadline.
      if (closed_) {
        err = ECONNRESET;
        return false;
      }
      switch (Wait(end, err)) {
        case WaitOutcome::Ready:
          break;
        case WaitOutcome::TimedOut:
          return true;
        case WaitOutcome::Failed:
          return false;
      }
    }
    return true;
  }

  bool ApplySerialLine(const SerialLine&, int& err) override {
    err = ENOTTY;
    return false;
  }

  // What was handed to send() less what the peer acknowledged, from the TCP statistics.
  // Without them nothing is known (EOPNOTSUPP), which the caller must not read as "none".
  bool OutputQueueBytes(uint32_t& bytes, int& err) override {
    bytes = 0;
    DWORD version = 0;
    TCP_INFO_v0 info{};
    DWORD returned = 0;
    // An input version of 0 asks for TCP_INFO_v0; a short answer is treated like a refused query.
    if (WSAIoctl(socket_.Get(), SIO_TCP_INFO, &version, sizeof version, &info, sizeof info, &returned, nullptr,
                 nullptr) != 0 ||
        returned < sizeof info) {
      err = EOPNOTSUPP;
      return false;
    }
    // Retransmitted bytes count twice in BytesOut; whatever is unclear counts as not taken.
    const uint64_t sentOnce = info.BytesOut - std::min<uint64_t>(info.BytesOut, info.BytesRetrans);
    const uint64_t acknowledged = sentOnce - std::min<uint64_t>(sentOnce, info.BytesInFlight);
    // Example: BytesOut 1200, BytesRetrans 200, BytesInFlight 300 gives sentOnce 1000 and
    // acknowledged 700; with handed_ 1000 the queue is 300. The min clamps keep each subtraction
    // from wrapping below zero.
    const uint64_t queued = handed_ - std::min(handed_, acknowledged);
    bytes = static_cast<uint32_t>(std::min<uint64_t>(queued, 0xFFFFFFFFu));
    return true;
  }

  // Returns true with failure 0 when no failure is known; SO_ERROR is checked first, then a peek
  // for a closed or reset connection.
  bool PendingFailure(int& failure, int& err) override {
    failure = 0;
    int soError = 0;
    int length = sizeof soError;
    if (getsockopt(socket_.Get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &length) != 0) {
      err = win::LastSocketErrno();
      return false;
    }
    if (soError != 0) {
      failure = win::ErrnoFromWinsock(soError);
      return true;
    }
    // A closed or reset connection reads as the end at once; waiting data means none of that.
    char probe = 0;
    // MSG_PEEK leaves any waiting byte in place for the next Read; WSAEWOULDBLOCK means the
    // connection is open with nothing to read.
    const int n = recv(socket_.Get(), &probe, 1, MSG_PEEK);
    if (n == 0 || closed_) failure = ECONNRESET;
    else if (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK) failure = win::LastSocketErrno();
    return true;
  }

  bool ModemStatus(uint32_t&, int& err) override {
    err = ENOTTY;
    return false;
  }

  bool Close(int& err) override {
    if (!socket_.Valid()) return true;
    // The shutdown result is ignored; only the closesocket outcome reaches err.
    shutdown(socket_.Get(), SD_BOTH);
    err = socket_.Reset();
    return err == 0;
  }

  // A zero linger makes the close a reset: the system drops the queue instead of sending it.
  bool CloseDiscarding(int& err) override {
    if (!socket_.Valid()) return true;
    const linger hard{1, 0};
    // The setsockopt result is ignored: if it fails, the close falls back to the normal graceful
    // close.
    setsockopt(socket_.Get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
    err = socket_.Reset();
    return err == 0;
  }

 private:
  // send and recv take an int length, so each call is capped at 0x10000000 bytes; a 1 GiB request
  // is served in four such calls by the loops.
  static int Chunk(size_t size) { return size > 0x10000000 ? 0x10000000 : static_cast<int>(size); }

  // On Ready, WSAEnumNetworkEvents both reads which events fired and resets event_, so the next
  // wait blocks until new activity; FD_CLOSE is remembered in closed_, which nothing ever clears.
  WaitOutcome Wait(std::optional<TimePoint> end, int& err) {
    const WaitOutcome outcome = win::WaitForEvent(event_.Get(), end);
    if (outcome == WaitOutcome::Failed) {
      err = win::LastErrno();
      return outcome;
    }
    if (outcome == WaitOutcome::Ready) {
      WSANETWORKEVENTS events{};
      if (WSAEnumNetworkEvents(socket_.Get(), event_.Get(), &events) != 0) {
        err = win::LastSocketErrno();
        return WaitOutcome::Failed;
      }
      if (events.lNetworkEvents & FD_CLOSE) closed_ = true;
    }
    return outcome;
  }

  Socket socket_;
  win::UniqueHandle event_;
  bool closed_ = false;
  uint64_t handed_ = 0;  // bytes send() took
};

// A connect in progress ends as writable on success or in the exception set on failure; SO_ERROR
// afterwards tells which. A timeoutMs of 0 passes a null timeval, so select waits with no limit.
bool WaitForConnection(SOCKET s, uint32_t timeoutMs, int& err) {
  const auto end = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval limit{};
    timeval* wait = nullptr;
    if (timeoutMs > 0) {
      // Rounding up keeps a remainder below a millisecond from becoming a zero timeout; 2500 ms
      // left becomes tv_sec 2 and tv_usec 500000.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - SteadyClock::now()).count();
      if (left <= 0) {
        err = ETIMEDOUT;
        return false;
      }
      limit.tv_sec = static_cast<long>(left / 1000);
      limit.tv_usec = static_cast<long>(left % 1000) * 1000;
      wait = &limit;
    }
    // Windows ignores select's first argument, so 0 is passed.
    const int ready = select(0, nullptr, &writable, &failed, wait);
    if (ready == SOCKET_ERROR) {
      err = win::LastSocketErrno();
      return false;
    }
    if (ready > 0) break;
  }
  int soError = 0;
  int length = sizeof soError;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &length) != 0) {
    err = win::LastSocketErrno();
    return false;
  }
  if (soError != 0) {
    err = win::ErrnoFromWinsock(soError);
    return false;
  }
  return true;
}

}  // namespace

bool ParseIpv4(const std::string& text, uint32_t& addressNetworkOrder) {
  // Winsock must be started before inet_pton may be called on Windows.
  if (!StartWinsock()) return false;
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
  addressNetworkOrder = address.s_addr;
  return true;
}

// The Socket wrapper closes the socket on every early return until Release hands it to the device;
// a queueLimitBytes of 0 keeps the system's send buffer size.
std::unique_ptr<PortDevice> ConnectTcp(uint32_t addressNetworkOrder, uint16_t port, uint32_t timeoutMs, int& err,
                                       uint32_t queueLimitBytes) {
  if (addressNetworkOrder == INADDR_ANY) {
    err = EADDRNOTAVAIL;
    return nullptr;
  }
  if (!StartWinsock()) {
    err = ENETDOWN;
    return nullptr;
  }
  Socket s(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
  if (!s.Valid()) {
    err = win::LastSocketErrno();
    return nullptr;
  }
  const BOOL on = TRUE;
  u_long nonBlocking = 1;
  if (setsockopt(s.Get(), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) != 0 ||
      setsockopt(s.Get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on) != 0 ||
      ioctlsocket(s.Get(), FIONBIO, &nonBlocking) != 0) {
    err = win::LastSocketErrno();
    return nullptr;
  }
  // A send buffer of about the limit: a peer that stops reading makes the next send wait
  // instead of the system taking megabytes the program cannot account for.
  const int sendBuffer = static_cast<int>(std::min<uint32_t>(queueLimitBytes, 0x7FFFFFFF));
  if (queueLimitBytes > 0 &&
      setsockopt(s.Get(), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&sendBuffer), sizeof sendBuffer) != 0) {
    err = win::LastSocketErrno();
    return nullptr;
  }
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = addressNetworkOrder;
  // The socket is already non-blocking, so WSAEWOULDBLOCK is the normal start of a connect and the
  // wait decides its outcome.
  if (connect(s.Get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) {
      err = win::LastSocketErrno();
      return nullptr;
    }
    if (!WaitForConnection(s.Get(), timeoutMs, err)) return nullptr;
  }
  auto device = std::make_unique<SocketDevice>(s.Release());
  // If Start fails, the returned null destroys the device, which closes the socket and the event.
  if (!device->Start(err)) return nullptr;
  return device;
}

}  // namespace platform
