#pragma once
// One printer, without the window: the two command-line passes, the console's lines and the
// event stream, and the exit status.
#include <optional>

#include "app/program_options.h"
#include "app/run_summary.h"

// False (with one diagnostic) when --events-fd names no descriptor open for writing.
bool EventsDescriptorUsable(const ProgramOptions& options);
// Hands the arguments to the passes and warns of those they would not act on.
void PrepareCommandLine(const ProgramOptions& options);
// What a headless run worked on and what it did, for a caller that keeps a record of it.
struct HeadlessRunFacts {
  std::optional<RunStart> start;  // described once the run has acted on a printer
  RunSummary summary;
};
int RunHeadless(const ProgramOptions& options, HeadlessRunFacts* facts = nullptr);
