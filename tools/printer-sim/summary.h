#pragma once
// What the program tells a person at the end: one verdict line and a JSON report.
#include <cstdint>
#include <optional>
#include <string>

#include "printer_sim.h"

namespace sim {

struct ExpectedImage {
  uint64_t length = 0;
  std::string sha256_hex;
};

struct Verdict {
  bool ok = true;     // false only when an expected image was not received intact
  std::string line;   // "image OK: 1234 bytes, sha256 ..."
};

// Judges the last completed image (the one in progress when none completed).
Verdict Judge(const SimReport& report, const std::optional<ExpectedImage>& expected);

// The report as a JSON object; `where` names the line ("/dev/pts/3", "tcp 127.0.0.1:40000").
std::string ReportJson(const SimReport& report, const std::string& where, const Verdict& verdict);

}  // namespace sim
