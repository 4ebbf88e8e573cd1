#pragma once
// --exit-codes=posix: one status per kind of outcome, so that a script can tell them apart.
// Without the option the status stays the command line's (1: the last -verify: matched).
#include "protocol/run_events.h"

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitPort = 3;
inline constexpr int kExitFile = 4;
inline constexpr int kExitTransfer = 5;
inline constexpr int kExitMismatch = 6;
inline constexpr int kExitAborted = 7;
inline constexpr int kExitDeclined = 8;
inline constexpr int kExitNoAnswer = 9;

// The status for the reason a run failed (RunReason::Ok: 0).
int PosixExitCode(RunReason reason);
