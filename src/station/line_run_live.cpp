/*
 * Builds the text of the live per-printer lines. LiveLine joins the port, the phase and a tail
 * that is progress during a download or the result at the end. LiveBoard::Draw either rewrites the
 * whole block in place with cursor sequences or, through DrawPlain, prints only the lines whose
 * summary changed. Draw keeps the block's height between calls for the next cursor move, and
 * DrawPlain keeps each printer's last summary in shown_.
 */
#include "station/line_run_live.h"

#include <algorithm>

#include "common/terminal_text.h"
#include "ui/console/console_view.h"

namespace {

constexpr int kBarWidth = 16;
constexpr size_t kPhaseWidth = 9;

std::string Padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// No rate, or a zero rate, passes 0 seconds; 20480 bytes at 10240 B/s give 2.0 s.
std::string Progress(const PrinterState& printer) {
  // The child measured the rate; the time that gives it back lets the console's own
  // progress text show it unchanged.
  const double seconds = printer.bytesPerSecond && *printer.bytesPerSecond > 0
                             ? static_cast<double>(printer.bytes) / static_cast<double>(*printer.bytesPerSecond)
                             : 0.0;
  return FormatProgress(printer.bytes, printer.total, seconds, kBarWidth);
}

std::string Tail(const PrinterState& printer) {
  // An exit status counts as finished even when no finishing phase was told, as for a child that
  // crashed.
  if (printer.phase == Phase::Finished || printer.exitStatus) {
    std::string text = ResultWord(printer);
    if (printer.bytes > 0) text += ", " + std::to_string(printer.bytes) + " bytes";
    if (printer.verifyMatched) text += *printer.verifyMatched ? ", revision matched" : ", revision differs";
    return text;
  }
  if (printer.phase == Phase::Flashing || printer.phase == Phase::Pausing) return Progress(printer);
  return TerminalSafe(printer.status, false);
}

}  // namespace

std::string LiveLine(const PrinterState& printer, size_t portWidth, int columns) {
  const Phase shown = printer.exitStatus ? Phase::Finished : printer.phase;
  std::string line = Padded(TerminalSafe(printer.port, false), portWidth) + "  " + Padded(PhaseName(shown), kPhaseWidth) + " " + Tail(printer);
  // One column is spared and at least 20 are kept: 80 columns cut the line at 79 characters, 10
  // columns still allow 20.
  const size_t limit = static_cast<size_t>(std::max(20, columns - 1));
  if (line.size() > limit) line.resize(limit);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string LiveBoard::Draw(const std::vector<PrinterState>& printers, const std::vector<std::string>& scrolling,
                            int columns) {
  if (!inPlace_) return DrawPlain(printers, scrolling, columns);
  std::string out;
  // Moves the cursor up by the lines drawn last time so the new block overwrites them; the first
  // draw has nothing to go back over.
  if (drawn_ > 0) out += "\r\033[" + std::to_string(drawn_) + "A";
  // Clearing each line first means a shorter new text leaves nothing of the old one behind.
  for (const std::string& line : scrolling) out += "\r\033[K" + TerminalSafe(line, false) + "\n";
  size_t portWidth = 0;
  // The width is measured on the escaped port names, since those are what is shown.
  for (const PrinterState& printer : printers) portWidth = std::max(portWidth, TerminalSafe(printer.port, false).size());
  for (const PrinterState& printer : printers) out += "\r\033[K" + LiveLine(printer, portWidth, columns) + "\n";
  // Only the printer lines are counted: the scrolling lines stay above the block and are never
  // redrawn.
  drawn_ = printers.size();
  return out;
}

std::string LiveBoard::DrawPlain(const std::vector<PrinterState>& printers, const std::vector<std::string>& scrolling,
                                 int columns) {
  std::string out;
  for (const std::string& line : scrolling) out += TerminalSafe(line, false) + "\n";
  size_t portWidth = 0;
  for (const PrinterState& printer : printers) portWidth = std::max(portWidth, TerminalSafe(printer.port, false).size());
  shown_.resize(printers.size());
  for (size_t i = 0; i < printers.size(); ++i) {
    const PrinterState& printer = printers[i];
    const bool downloading = !printer.exitStatus && (printer.phase == Phase::Flashing || printer.phase == Phase::Pausing);
    // bytes * 4 / total gives 0 to 4, e.g. 30000 of 48000 bytes gives 2, so during a download a
    // new line comes only at a new quarter or phase; a zero total gives 0.
    const std::string told = downloading ? std::string(PhaseName(printer.phase)) + " " +
                                               std::to_string(printer.total ? printer.bytes * 4 / printer.total : 0)
                                         : LiveLine(printer, portWidth, columns);
    // The comparison uses the coarse summary, but the line printed is the full LiveLine.
    if (told == shown_[i]) continue;
    shown_[i] = told;
    out += LiveLine(printer, portWidth, columns) + "\n";
  }
  return out;
}
