#pragma once
// Where a station's records wait while its shared history server is away.
#include <optional>
#include <string>

#include "app/program_options.h"

// --history-local=PATH, else history.sqlite in the settings folder; nothing when no folder can
// be used. A line run names its own to its children, whose settings folders are thrown away.
std::optional<std::string> WaitingRecordsFile(const ProgramOptions& options);
