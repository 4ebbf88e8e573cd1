#pragma once
// The window lives in a module loaded only when a window opens, so that a headless run never
// maps the toolkit.
#include "discovery/port_directory.h"

// Runs the program with its window. False when the window module is not installed or does not
// load (said once on the diagnostics channel): the caller goes on headless.
bool RunWindowModule(char* programPath, PortDirectory& directory, int& exitStatus);
