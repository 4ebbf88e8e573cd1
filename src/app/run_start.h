#pragma once
// The "start" event of a run: what it will work on, known before the first job acts.
#include <string>

#include "app/run_summary.h"
#include "common/text.h"

class IOComm;

// The port and boot file the command line leaves in force after its first pass: the last
// "-port:" and "-readfile:" given, else the stored ones. Nothing acts.
struct FirstPassTargets {
  Text port;
  Text file;
};
FirstPassTargets PreviewFirstPass(const Text& storedPort, const Text& storedFile);

// True when the second pass runs "-flash" (before any "-exit") while no "-readfile:" names
// the file: the download takes the boot file stored by an earlier run.
bool FlashesStoredBootFile();

// The line that says which stored boot file a "-flash" will send: path, size and SHA-256.
std::string StoredBootFileNote(const RunStart& start);

// What to try first, for a run with no argument, no display and nothing stored; lines for
// standard error.
std::string FirstRunHint(const std::string& programName);

// Version, port, the device or endpoint it maps to, and the boot file's size and SHA-256
// (none when it cannot be read; an empty path names no file).
RunStart DescribeRunStart(IOComm& port, const Text& portName, const Text& filePath);
