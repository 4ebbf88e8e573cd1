#pragma once
// The abort request as a kernel event, so that port waits can wait on it beside their I/O.
#include <windows.h>

namespace platform::win {

// Manual-reset; signalled from the abort request until ClearInterrupt().
HANDLE InterruptEvent();

}  // namespace platform::win
