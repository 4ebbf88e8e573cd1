#pragma once
// What one run did, step by step: the data of the "start" and "result" events, of the posix
// exit status and of a summary row.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "protocol/run_events.h"

struct RunStart {
  std::string version;
  std::string port;
  std::optional<std::string> device;  // the device or endpoint the port maps to; none: unresolved
  std::optional<std::string> file;    // none: no boot file named
  std::optional<uint64_t> fileSize;   // none: the file cannot be read
  std::optional<std::string> sha256;  // lower-case hex
};

// One job of the command line (or --info).
struct StepResult {
  std::string step;  // reset, port_setup, handshake, info, flash, verify
  RunReason reason = RunReason::Ok;
  std::string text;  // the last message the step showed (its failure text when it failed)
  uint64_t bytesSent = 0;  // bytes of the boot file the printer took
  uint64_t fileSize = 0;
  uint32_t totalMs = 0;
  uint32_t queryMs = 0;
  uint32_t transferMs = 0;
  uint32_t pauseMs = 0;  // pauses the program took (the fixed waits, also those inside the transfer)
  bool ok() const { return reason == RunReason::Ok; }
};

struct PrinterTexts {
  std::string bootLoaderRev;
  std::string firmwareRev;
  std::string flashId;
};

struct VerifyRecord {
  std::string expected;
  std::string found;
  bool matched = false;
};

struct RunSummary {
  std::string port;
  std::optional<std::string> device;
  std::vector<StepResult> steps;
  std::optional<PrinterTexts> info;
  std::optional<VerifyRecord> verify;
  // An interrupt ended the run (also one that came between steps, in a -delay: say).
  bool aborted = false;
  // Aborted for an interrupted run; else the first failed step's reason; Ok when every step
  // succeeded (or none ran).
  RunReason reason() const {
    if (aborted) return RunReason::Aborted;
    for (const auto& step : steps)
      if (!step.ok()) return step.reason;
    return RunReason::Ok;
  }
};
