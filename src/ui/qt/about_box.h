#pragma once
// The About box: the program icon, a notice line, the version line and the command-line
// help text.
#include "common/text.h"

class QWidget;

// Modal; returns when the user presses OK, Enter, Esc or closes the box.
void RunAboutBox(QWidget* parent, const Text& versionLine, const Text& helpText);

inline constexpr int kIdAboutHelp = 1015;
inline constexpr int kIdAboutVersion = 1022;
