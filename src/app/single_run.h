#pragma once
// One printer, without the window: the two command-line passes, the console's lines and the
// event stream, and the exit status.
#include "app/program_options.h"

// False (with one diagnostic) when --events-fd names no descriptor open for writing.
bool EventsDescriptorUsable(const ProgramOptions& options);
// Hands the arguments to the passes and warns of those they would not act on.
void PrepareCommandLine(const ProgramOptions& options);
int RunHeadless(const ProgramOptions& options);
