#pragma once
// What the parent knows of one printer of a line run, built from its child's event stream
// and the child's end.
#include <cstdint>
#include <optional>
#include <string>

enum class Phase { Starting, Querying, Flashing, Pausing, Verifying, Finished };
const char* PhaseName(Phase phase);

struct PrinterState {
  std::string port;    // as named in --ports
  std::string device;  // the device or endpoint it maps to, once the child said so
  Phase phase = Phase::Starting;
  std::string status;  // the last status text
  uint64_t bytes = 0;  // bytes of the boot file the printer took
  uint64_t total = 0;
  std::optional<uint64_t> bytesPerSecond;
  std::string bootLoaderRev, firmwareRev, flashId;
  std::optional<bool> verifyMatched;
  std::string verifyFound;
  // From the result event: "ok" or "failed", and the reason code of the first failed step.
  std::string outcome;
  std::string reason;
  std::string failureText;  // the failed step's text
  // The child's end: its exit status, or 128 + the signal that ended it; -1 when it never
  // started.
  std::optional<int> exitStatus;
  std::string startFailure;  // why the child could not be started
  bool hung = false;         // its child told nothing for too long and was ended
  uint32_t durationMs = 0;
  std::string output;        // the child's standard output and error, for the report
};

// The one word of the summary: "ok", the failing reason code ("no_answer", "aborted", ...),
// "no result" when the child ended without telling, "interrupted" for one ended by Ctrl-C,
// "crashed (signal 11)" and the like, "hung" for one ended because it told nothing for too long.
std::string ResultWord(const PrinterState& printer);
bool Passed(const PrinterState& printer);

// Applies one line of the child's event stream; false for a line that is no event object
// (it is then ignored).
bool ApplyEventLine(PrinterState& printer, const std::string& line);
// The result event the parent tells for a hung child (which cannot tell its own):
// outcome "failed", reason "hung", what it had taken; `elapsedMs` since the child started.
std::string HungResultLine(const PrinterState& printer, uint32_t elapsedMs);
// The line with "port" set to the printer's port name (and "job" to a station's job number
// when given), as one line of the merged stream; empty for a line that is no event object.
std::string TaggedEventLine(const std::string& line, const std::string& port, std::optional<uint64_t> job = std::nullopt);
