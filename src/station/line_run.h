#pragma once
// Many printers at once: the rest of the command line runs once per port, each in a child
// process of its own (a fault in one never reaches another), all at the same time.
#include <string>
#include <vector>

#include "app/program_options.h"

// Runs the line and answers the exit status: with --exit-codes=posix 0 when every printer's
// run answered 0, else the first other status in port order; otherwise, as for one printer,
// 1 only when every printer's last -verify: matched.
int RunLine(const ProgramOptions& options, const std::vector<std::string>& arguments);
