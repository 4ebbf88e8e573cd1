#pragma once
// The program with its window: the dialog object over the native dialog, initialised with
// the command line's second pass, then shown until it is closed (unless "-exit" ended it).
#include "discovery/port_directory.h"

// Answers the process exit status.
int RunWindowed(char* programPath, PortDirectory& directory);
