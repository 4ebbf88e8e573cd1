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
// Turns on the cursor and erase sequences on the terminal on standard error where that takes
// a switch (a Windows console); false where it cannot show them.
bool EnableTerminalSequences();

// Asks on the controlling terminal and reads one line; nullopt when there is none.
std::optional<std::string> AskControllingTerminal(const std::string& prompt);

// SIGINT and SIGTERM (Windows: Ctrl-C and Ctrl-Break) are the run's abort request
// (RequestRunAbort): pauses and port waits end early and the jobs stop at their next check.
// A second one ends the program at once.
//
// The window: only while *busyFlag is non-zero (a download transfers); otherwise a signal ends
// the program as usual.
void InstallInterruptHandlers(const volatile int32_t* busyFlag);
// Without a window: in every phase of the run, from the settings' load to their save.
void InstallRunInterruptHandlers();
// True once for each recorded abort request (the view hands it to the dialog's Abort).
bool TakeAbortRequest();
// True while the abort request is in force: port waits give up instead of waiting out long
// timeouts.
bool InterruptPending();
// Forgets the request (also RunAbortRequested's): the next signal is a first one again.
void ClearInterrupt();

}  // namespace platform
