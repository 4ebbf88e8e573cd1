#pragma once
// What a line run and a station share about a printer's child process: how it is started and
// how its two pipes are read.
#include <string>
#include <vector>

#include "platform/child_process.h"

// Cuts a byte stream into lines; a last line without its newline waits for the rest.
class LineBuffer {
 public:
  std::vector<std::string> Take(const std::string& bytes);

 private:
  std::string pending_;
};

// A child is this program started by its own path: its diagnostic lines begin with that name.
const std::string& ChildDiagnosticPrefix();

// Starts this program (`self`) for `port` with the user's arguments, on the private settings
// folder `programData`, its events on the child's event pipe. Answers the child's index, or
// -1 with the system's reason in `failure`.
int StartPrinterChild(platform::ChildGroup& children, const std::string& self,
                      const std::vector<std::string>& userArguments, const std::string& port,
                      const std::string& programData, std::string& failure);
