#pragma once
// Our own GNU-style options. After one leading "-" is stripped they still start with "-", so
// the two command-line passes never take them for one of theirs.
#include <string>
#include <vector>

#include "common/text.h"

struct ProgramOptions {
  bool help = false;
  bool version = false;
  bool headless = false;
  bool info = false;
  bool listPorts = false;
  bool json = false;
  std::vector<std::string> unknown;  // "--" options we do not know
  std::vector<Text> arguments;       // every argument, for the two passes
};

ProgramOptions ParseProgramOptions(int argc, const char* const* argv);
// The usage text of --help.
std::string UsageText();
