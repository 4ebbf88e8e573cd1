#pragma once
// The open-file dialog for the boot file.
#include "common/text.h"

// A filter in the "name|pattern|...||" form as the API takes it: each bar becomes a NUL.
Text ApiFileFilter(const Text& barSeparated);

// Shows the system's open-file dialog starting in `initialFolder` (empty: the system's
// choice); true with the chosen full path when the user confirmed.
bool RunOpenFileDialog(const Text& initialFolder, const Text& filter, Text& chosenPath);
