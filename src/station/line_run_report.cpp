/*
 * Turns the printers' final states into a text summary table and a JUnit XML report. Both use
 * RevisionsText and the same milliseconds-to-seconds text. The report sorts each printer that did
 * not pass into a failure, when its child told a failed outcome, or an error otherwise, and counts
 * both for the suite attributes.
 */
#include "station/line_run_report.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "station/line_run_xml.h"
#include "common/terminal_text.h"

namespace {

std::string Seconds(uint32_t ms) {
  char text[32];
  // 1234 ms gives "1.234" and 5 ms "0.005": the zero padding keeps the fraction's digits in place.
  std::snprintf(text, sizeof text, "%u.%03u", ms / 1000, ms % 1000);
  return text;
}

std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

// A failed outcome the child told us of, as opposed to a child that never got that far.
bool FailedWithResult(const PrinterState& printer) {
  // A status above 128 (e.g. 137) makes the run an error even when a failed outcome was told, as
  // do a start failure and a hung child.
  return printer.startFailure.empty() && !printer.hung && !printer.outcome.empty() && printer.outcome != "ok" &&
         !(printer.exitStatus && *printer.exitStatus > 128);
}

}  // namespace

std::string RevisionsText(const PrinterState& printer) {
  std::string text;
  // Empty values are skipped and the rest joined by ", ": only fw 2.17 and found 2.18 give "fw
  // 2.17, found 2.18".
  const auto add = [&text](const char* label, const std::string& value) {
    if (value.empty()) return;
    if (!text.empty()) text += ", ";
    text += std::string(label) + " " + value;
  };
  add("boot", printer.bootLoaderRev);
  add("fw", printer.firmwareRev);
  add("found", printer.verifyFound);
  return OrDash(text);
}

std::string SummaryTable(const std::vector<PrinterState>& printers, bool toTerminal) {
  // Only texts from ports and printers are escaped, and only for a terminal; a file gets them as
  // told.
  const auto shown = [toTerminal](const std::string& text) { return toTerminal ? TerminalSafe(text, false) : text; };
  using Row = std::array<std::string, 6>;
  std::vector<Row> rows = {{"PORT", "DEVICE", "RESULT", "REVISIONS", "BYTES", "TIME"}};
  for (const PrinterState& printer : printers) {
    rows.push_back({shown(printer.port), shown(OrDash(printer.device)), shown(ResultWord(printer)), shown(RevisionsText(printer)),
                    std::to_string(printer.bytes), Seconds(printer.durationMs) + " s"});
  }
  // The heading row counts too, so BYTES is at least 5 characters wide even when every count is
  // shorter.
  std::array<size_t, 6> widths{};
  for (const Row& row : rows)
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  std::string table;
  for (const Row& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      // Counts and times line up on the right.
      const bool right = c >= 4;
      const std::string pad(widths[c] - row[c].size(), ' ');
      // BYTES and TIME take their padding before the text, the other columns after it: at width 5
      // a count of "0" becomes "    0".
      line += right ? pad + row[c] : row[c] + (c + 1 < row.size() ? pad : "");
      if (c + 1 < row.size()) line += "  ";
    }
    table += line + "\n";
  }
  return table;
}

std::string JUnitReport(const std::vector<PrinterState>& printers, uint32_t totalMs) {
  size_t failures = 0, errors = 0;
  for (const PrinterState& printer : printers) {
    if (Passed(printer)) continue;
    if (FailedWithResult(printer)) ++failures;
    else ++errors;
  }
  // The same counts go on both the testsuites and the testsuite element, as the line run has one
  // suite.
  const std::string counts = " tests=\"" + std::to_string(printers.size()) + "\" failures=\"" +
                             std::to_string(failures) + "\" errors=\"" + std::to_string(errors) + "\"";
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<testsuites name=\"download\"" + counts + " time=\"" + Seconds(totalMs) + "\">\n";
  xml += "  <testsuite name=\"download\"" + counts + " skipped=\"0\" time=\"" + Seconds(totalMs) + "\">\n";
  for (const PrinterState& printer : printers) {
    xml += "    <testcase classname=\"download\" name=\"" + XmlEscaped(printer.port) + "\" time=\"" +
           Seconds(printer.durationMs) + "\">\n";
    if (!Passed(printer)) {
      const std::string word = XmlEscaped(ResultWord(printer));
      const std::string element = FailedWithResult(printer) ? "failure" : "error";
      // The start failure wins, then the hang, then the child's own failure text; with none of
      // these the exit status is given.
      std::string detail = !printer.startFailure.empty() ? printer.startFailure
                           : printer.hung ? "its process reported nothing for longer than the stall limit and was ended"
                                          : printer.failureText;
      if (detail.empty() && printer.exitStatus) detail = "exit status " + std::to_string(*printer.exitStatus);
      xml += "      <" + element + " message=\"" + word + "\" type=\"" + word + "\">" + XmlEscaped(detail) + "</" +
             element + ">\n";
    }
    const std::string about = "device: " + OrDash(printer.device) + "\nrevisions: " + RevisionsText(printer) +
                              "\nbytes: " + std::to_string(printer.bytes) + "\n";
    // The child's output follows the summary lines inside one escaped block; the line run keeps at
    // most kKeptOutput bytes of it.
    xml += "      <system-out>" + XmlEscaped(about + printer.output) + "</system-out>\n";
    xml += "    </testcase>\n";
  }
  xml += "  </testsuite>\n</testsuites>\n";
  return xml;
}
