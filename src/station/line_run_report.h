#pragma once
// The end of a line run: the summary table for people and the JUnit report for the line's
// test station.
#include <cstdint>
#include <string>
#include <vector>

#include "station/line_run_state.h"

// "boot 2.05, fw 2.17, found 2.18": the revisions the printer told, "-" when none.
std::string RevisionsText(const PrinterState& printer);
// One row per printer under a heading, columns padded to their widest entry; for a terminal,
// control characters in names and printer answers are escaped.
std::string SummaryTable(const std::vector<PrinterState>& printers, bool toTerminal = false);
// One test case per printer: a failed run is a <failure>, a child that crashed, never
// started or ended without a result an <error>; its output goes into <system-out>.
std::string JUnitReport(const std::vector<PrinterState>& printers, uint32_t totalMs);
