#pragma once
// The window lives in a module loaded only when a window opens, so that a headless run never
// maps the toolkit.
#include "discovery/port_directory.h"

// Whether a display is named (DISPLAY, WAYLAND_DISPLAY) and answers. A platform chosen with
// QT_QPA_PLATFORM, and a display on another host, are taken as they are. One named that does
// not answer (no server behind a local socket, a stale variable) is said once: the caller goes
// on headless, since the toolkit would end the program.
bool WindowDisplayReachable();

// Runs the program with its window. False when the window module is not installed or does not
// load (said once on the diagnostics channel): the caller goes on headless.
bool RunWindowModule(char* programPath, PortDirectory& directory, int& exitStatus);
