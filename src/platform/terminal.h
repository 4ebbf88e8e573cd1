#pragma once
// The terminal and the interrupt signals, for the headless front end.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

bool StdoutIsTerminal();
bool StderrIsTerminal();
// Columns of the terminal on standard error; 80 when unknown.
int TerminalColumns();

// Asks on the controlling terminal and reads one line; nullopt when there is none.
std::optional<std::string> AskControllingTerminal(const std::string& prompt);

// SIGINT and SIGTERM: while *busyFlag is non-zero (a download transfers), the first signal
// only records an abort request and makes waits on ports end early; a second one ends the
// program. Otherwise a signal ends the program as usual.
void InstallInterruptHandlers(const volatile int32_t* busyFlag);
// True once for each recorded abort request.
bool TakeAbortRequest();
// True from the abort request until the download ends: port waits give up instead of
// waiting out long timeouts.
bool InterruptPending();
void ClearInterrupt();

}  // namespace platform
