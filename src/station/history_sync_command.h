#pragma once
// --history-sync: the records that waited in the local history file for the shared server go
// to it now.
#include "app/program_options.h"

// Exit status 0 when nothing is left waiting, 1 when some records still wait (the server is
// away or refused one), 2 without a server URL in --history-db.
int RunHistorySync(const ProgramOptions& options);
