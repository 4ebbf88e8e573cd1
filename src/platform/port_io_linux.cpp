#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include "platform/port_io_linux.h"
#include "platform/terminal.h"

namespace platform::portio {
namespace {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

// Rounded up, so that a wait never ends a fraction of a millisecond early and spins.
int MillisecondsUntil(TimePoint end, TimePoint now) {
  if (end <= now) return 0;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(end - now).count();
  const long long ms = (us + 999) / 1000;
  return ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
}

// The earlier of two optional ends.
std::optional<TimePoint> Earlier(std::optional<TimePoint> a, std::optional<TimePoint> b) {
  if (!a) return b;
  if (!b) return a;
  return *a < *b ? a : b;
}

enum class PollOutcome { Ready, TimedOut, Failed };

// One poll for `events` until `end` (none: no limit). `hungUp` is set when the device reports
// a hang-up or an error: the next transfer that finds nothing to do tells the reason.
PollOutcome PollUntil(int fd, short events, std::optional<TimePoint> end, bool& hungUp,
                      int& err) {
  for (;;) {
    // An abort asked for by a signal ends the wait as if its time had run out, so that a
    // printer that stopped reading cannot hold the program for a long write timeout.
    if (InterruptPending()) return PollOutcome::TimedOut;
    int timeout = -1;
    if (end) {
      timeout = MillisecondsUntil(*end, SteadyClock::now());
      if (timeout == 0) return PollOutcome::TimedOut;
    }
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return PollOutcome::Failed;
    }
    if (ready == 0) continue;  // the loop head decides whether the end has come
    if (entry.revents & POLLNVAL) {
      err = EBADF;
      return PollOutcome::Failed;
    }
    if (entry.revents & (POLLHUP | POLLERR)) hungUp = true;
    return PollOutcome::Ready;
  }
}

}  // namespace

int UniqueFd::Reset() {
  if (fd_ < 0) return 0;
  // Linux frees the descriptor even when close() reports an error: never close twice.
  const int result = close(std::exchange(fd_, -1));
  return result == 0 ? 0 : errno;
}

bool ReadWithWait(int fd, const FdTraits& traits, uint8_t* buffer, size_t size,
                  const ReadWait& wait, size_t& got, int& err) {
  got = 0;
  if (size == 0) return true;
  const TimePoint start = SteadyClock::now();
  std::optional<TimePoint> totalEnd;
  if (wait.totalMs > 0) totalEnd = start + std::chrono::milliseconds(wait.totalMs);
  std::optional<TimePoint> gapEnd;
  bool hungUp = false;

  for (;;) {
    const ssize_t n = traits.socket ? recv(fd, buffer + got, size - got, 0)
                                    : read(fd, buffer + got, size - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
      if (got == size || wait.returnOnFirstData) return true;
      const TimePoint now = SteadyClock::now();
      if (totalEnd && now >= *totalEnd) return true;  // a steady stream ends at the total too
      if (wait.intervalMs > 0) gapEnd = now + std::chrono::milliseconds(wait.intervalMs);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A raw tty (VMIN 0, VTIME 0) answers 0 for "nothing yet"; elsewhere 0 is the end.
    const bool nothingYet =
        n < 0 ? (errno == EAGAIN || errno == EWOULDBLOCK) : traits.tty;
    if (!nothingYet || hungUp) {
      // What arrived before the end is delivered; the next read reports the end itself.
      if (got > 0) return true;
      if (n < 0 && !nothingYet) err = errno;
      else err = traits.tty ? EIO : ECONNRESET;
      return false;
    }
    switch (PollUntil(fd, POLLIN, Earlier(totalEnd, gapEnd), hungUp, err)) {
      case PollOutcome::Ready:
        break;
      case PollOutcome::TimedOut:
        return true;
      case PollOutcome::Failed:
        return false;
    }
  }
}

bool WriteWithWait(int fd, const FdTraits& traits, const uint8_t* bytes, size_t size,
                   uint32_t timeoutMs, size_t& written, int& err) {
  written = 0;
  std::optional<TimePoint> end;
  if (timeoutMs > 0) end = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  bool hungUp = false;

  while (written < size) {
    const ssize_t n = traits.socket ? send(fd, bytes + written, size - written, MSG_NOSIGNAL)
                                    : write(fd, bytes + written, size - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    // A device that reports room and then takes nothing would keep this loop spinning; the
    // caller sees the short count and decides.
    if (n == 0) return true;
    if (errno == EINTR) continue;
    const bool noRoom = errno == EAGAIN || errno == EWOULDBLOCK;
    if (!noRoom) {
      err = errno;
      return false;
    }
    if (hungUp) {
      err = traits.tty ? EIO : ECONNRESET;
      return false;
    }
    switch (PollUntil(fd, POLLOUT, end, hungUp, err)) {
      case PollOutcome::Ready:
        break;
      case PollOutcome::TimedOut:
        return true;
      case PollOutcome::Failed:
        return false;
    }
  }
  return true;
}

bool ReadPendingFailure(int fd, const FdTraits& traits, int& failure, int& err) {
  failure = 0;
  if (traits.socket) {
    int soError = 0;
    socklen_t length = sizeof soError;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0) {
      err = errno;
      return false;
    }
    if (soError != 0) {
      failure = soError;
      return true;
    }
  }
  // A socket whose error was already taken still shows the hang-up: the connection is gone.
  pollfd entry{fd, 0, 0};
  int ready = 0;
  do {
    ready = poll(&entry, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) {
    err = errno;
    return false;
  }
  if (entry.revents & POLLNVAL) {
    err = EBADF;
    return false;
  }
  if (entry.revents & (POLLHUP | POLLERR)) failure = traits.socket ? ECONNRESET : EIO;
  return true;
}

}  // namespace platform::portio
