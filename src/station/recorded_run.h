#pragma once
// The headless single run, with its record added to the history (unless --no-history).
#include "app/program_options.h"

int RunHeadlessOnRecord(const ProgramOptions& options);
