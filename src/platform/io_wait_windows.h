#pragma once
// Waiting on an I/O event with a deadline, ended early by an abort request. Internal to the
// platform layer.
#include <windows.h>

#include <chrono>
#include <optional>

namespace platform::win {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

enum class WaitOutcome { Ready, TimedOut, Failed };

// Waits until `event` is signalled or `end` (none: no limit) passes. A pending abort request
// ends the wait as if its time had run out, as on Linux.
WaitOutcome WaitForEvent(HANDLE event, std::optional<TimePoint> end);

// The earlier of two optional ends.
std::optional<TimePoint> Earlier(std::optional<TimePoint> a, std::optional<TimePoint> b);
// An end `ms` from now; none for 0.
std::optional<TimePoint> EndAfter(uint32_t ms);

}  // namespace platform::win
