#pragma once
// What a line run and a station share about a printer's child process: how it is started and
// how its two pipes are read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/child_process.h"

// What of a child's output the report keeps.
inline constexpr size_t kKeptOutput = 256 * 1024;
// The status of a child that could not be started, as a shell reports a program it could not run.
inline constexpr int kNotStartedStatus = 127;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;
// How much of the merged event stream may wait for a slow reader before lines are dropped.
inline constexpr size_t kQueuedEventBytes = 4 << 20;
// At the end, how long a slow reader is waited for before what it has not taken is dropped.
inline constexpr uint32_t kLastEventsWaitMs = 2000;

// Cuts a byte stream into lines; a last line without its newline waits for the rest.
class LineBuffer {
 public:
  std::vector<std::string> Take(const std::string& bytes);

 private:
  std::string pending_;
};

// A child is this program started by its own path: its diagnostic lines begin with that name.
const std::string& ChildDiagnosticPrefix();

// How a station tells a job which USB printer it drives (its serial number, else its USB
// port): the job's history record carries it.
inline constexpr char kUsbIdentityVariable[] = "QUILLMOR_USB_IDENTITY";

// Starts this program (`self`) for `port` with the user's arguments, on the private settings
// folder `programData`, its events on the child's event pipe; `usbIdentity` when known.
// Answers the child's index, or -1 with the system's reason in `failure`.
int StartPrinterChild(platform::ChildGroup& children, const std::string& self,
                      const std::vector<std::string>& userArguments, const std::string& port,
                      const std::string& programData, std::string& failure,
                      const std::string& usbIdentity = {});
