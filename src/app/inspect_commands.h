#pragma once
// The commands that only show what is stored and what is attached: --settings and
// --list-ports. Neither runs a pass; a --set given with them is applied and saved first.
#include "app/program_options.h"

int RunSettingsCommand(const ProgramOptions& options);
int RunListPortsCommand(const ProgramOptions& options);
