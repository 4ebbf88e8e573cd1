#pragma once
// How the transfers recover from a port that stops working: after this many failures in a
// row the port is closed, the caller waits, the port is reopened; the wait grows by a step
// from one recovery to the next, up to a limit, and starts again once a recovery works.
#include <cstdint>

namespace recovery {

inline constexpr int32_t kAfterFailures = 4;
inline constexpr int32_t kDelayStartMs = 200;
inline constexpr int32_t kDelayStepMs = 1000;
inline constexpr int32_t kDelayLimitMs = 8000;

}  // namespace recovery
