#pragma once
// A flashing station: every printer that appears in Download Mode gets the rest of the
// command line in a child process of its own, as in a line run, until Ctrl-C or
// --watch-count=N jobs.
#include <string>
#include <vector>

#include "app/program_options.h"

// Runs the station and answers the exit status: with --exit-codes=posix 0 when every job
// answered 0, else the first other status; otherwise 1 only when every job's last -verify:
// matched. Ctrl-C is how a station ends: it makes no failure of its own.
int RunWatch(const ProgramOptions& options, const std::vector<std::string>& arguments);
