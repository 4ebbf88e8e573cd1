#pragma once
// Many printers at once: the rest of the command line runs once per port, each in a child
// process of its own (a fault in one never reaches another), all at the same time.
#include <optional>
#include <string>
#include <vector>

#include "app/program_options.h"

// Runs the line and answers the exit status: with --exit-codes=posix 0 when every printer's
// run answered 0, else the first other status in port order; otherwise, as for one printer,
// 1 only when every printer's last -verify: matched.
int RunLine(const ProgramOptions& options, const std::vector<std::string>& arguments);

// The names of --ports= and --ports-file= in order; nothing after a diagnostic line when the
// file cannot be read or no name is given.
std::optional<std::vector<std::string>> LinePortNames(const ProgramOptions& options);
// A report that cannot be written would be lost after every printer was flashed: the folder
// must be there and writable, and nothing but a file may stand at the name (empty: none asked).
bool LineReportWritable(const std::string& report);
