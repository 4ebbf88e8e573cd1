#pragma once
// A station's live board on a terminal: one line per port, the totals below, redrawn in place.
#include <cstdint>
#include <string>
#include <vector>

#include "station/line_run_state.h"

// What the board knows of one port.
struct SlotView {
  std::string label;
  const PrinterState* running = nullptr;  // the job on it now
  const PrinterState* last = nullptr;     // its last ended job
  bool present = false;                   // a printer is there
  bool queued = false;                    // arrived, waiting for a free job
};

// "COM3  waiting", "COM3  flashing [###...] …", "COM3  done      boot 2.05, fw 2.17, found 2.18",
// "COM3  failed    no_answer: …", "COM3  waiting   last: done, found 2.18" (its printer has
// gone); cut to `columns`, the label padded to `labelWidth`, control characters escaped.
std::string SlotLine(const SlotView& slot, size_t labelWidth, int columns);
// "done 12  failed 1  96/h": the jobs per hour over `elapsedMs` since the station started.
std::string TotalsLine(uint64_t done, uint64_t failed, uint32_t elapsedMs);

class WatchBoard {
 public:
  // The terminal output that replaces the previous block with `lines`, with `scrolling`
  // above it (lines that stay).
  std::string Draw(const std::vector<std::string>& lines, const std::vector<std::string>& scrolling);

 private:
  size_t drawn_ = 0;
};
