#pragma once
// --history and --history-stats: the flashes on record, listed or counted.
#include "app/program_options.h"

// 0 when listed (an empty or missing history lists nothing), 1 when it cannot be read.
int RunHistoryCommand(const ProgramOptions& options);
