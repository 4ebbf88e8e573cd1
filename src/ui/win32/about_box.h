#pragma once
// The About box on template 100: the version line and the command-line help.
#include "common/text.h"
#include "ui/win32/win32_api.h"

// Modal; returns when the user presses OK, Enter, Esc or the close box.
void RunAboutBox(HINSTANCE instance, HWND owner, const Text& versionLine, const Text& helpText);
