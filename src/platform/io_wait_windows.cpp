#include "platform/io_wait_windows.h"

#include "platform/interrupt_windows.h"
#include "platform/terminal.h"

namespace platform::win {
namespace {

// Rounded up, so that a wait never ends a fraction of a millisecond early and spins.
DWORD MillisecondsUntil(TimePoint end) {
  const auto now = SteadyClock::now();
  if (end <= now) return 0;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(end - now).count();
  const long long ms = (us + 999) / 1000;
  return ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms);
}

}  // namespace

WaitOutcome WaitForEvent(HANDLE event, std::optional<TimePoint> end) {
  bool watchInterrupt = true;
  for (;;) {
    if (InterruptPending()) return WaitOutcome::TimedOut;
    DWORD timeout = INFINITE;
    if (end) {
      timeout = MillisecondsUntil(*end);
      if (timeout == 0) return WaitOutcome::TimedOut;
    }
    const HANDLE handles[] = {event, InterruptEvent()};
    const DWORD count = watchInterrupt && handles[1] ? 2 : 1;
    const DWORD woke = WaitForMultipleObjects(count, handles, FALSE, timeout);
    if (woke == WAIT_OBJECT_0) return WaitOutcome::Ready;
    if (woke == WAIT_OBJECT_0 + 1) {
      // Signalled for a download that has ended: only the I/O matters from here.
      if (!InterruptPending()) watchInterrupt = false;
      continue;
    }
    if (woke == WAIT_TIMEOUT) continue;  // the loop head decides whether the end has come
    return WaitOutcome::Failed;
  }
}

std::optional<TimePoint> Earlier(std::optional<TimePoint> a, std::optional<TimePoint> b) {
  if (!a) return b;
  if (!b) return a;
  return *a < *b ? a : b;
}

std::optional<TimePoint> EndAfter(uint32_t ms) {
  if (ms == 0) return std::nullopt;
  return SteadyClock::now() + std::chrono::milliseconds(ms);
}

}  // namespace platform::win
