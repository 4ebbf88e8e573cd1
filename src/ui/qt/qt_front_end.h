#pragma once
// The program with its window: the dialog object over the Qt window, initialised with the
// command line's second pass, then shown until it is closed (unless "-exit" ended it).
#include "discovery/port_directory.h"

// Answers the process exit status. Qt sees none of the arguments, which belong to the two
// command-line passes alone.
int RunWindowed(char* programPath, PortDirectory& directory);
