#pragma once
// Process-wide state of the status and message channel.
#include <cstdint>

// 0: interactive. "-s" stores 1, "-sa" stores 4; any non-zero value suppresses every box.
extern int32_t QuietMode;
// The copy of "No Messages" that port messages consult.
extern int32_t NoMessagesCopy;
