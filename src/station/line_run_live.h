#pragma once
// One live line per printer on a terminal, redrawn in place.
#include <string>
#include <vector>

#include "station/line_run_state.h"

// "COM7    flashing  [######..........] 20.0 KiB / 48.8 KiB  11.2 KiB/s  0:03 left", cut to
// `columns`; the port padded to portWidth. Port names and printer texts have their control
// characters escaped: these lines only ever go to a terminal.
std::string LiveLine(const PrinterState& printer, size_t portWidth, int columns);

// Draws the block of lines and, above it, lines that scroll away (the children's diagnostic
// lines); each Draw answers the terminal output that replaces the previous block.
//
// A terminal that takes no cursor sequences (an old Windows console) gets plain lines instead:
// the scrolling ones, and a printer's line when its phase or text changes, during a download at
// each quarter of the image.
class LiveBoard {
 public:
  explicit LiveBoard(bool inPlace = true) : inPlace_(inPlace) {}
  std::string Draw(const std::vector<PrinterState>& printers, const std::vector<std::string>& scrolling, int columns);

 private:
  std::string DrawPlain(const std::vector<PrinterState>& printers, const std::vector<std::string>& scrolling, int columns);

  bool inPlace_;
  size_t drawn_ = 0;  // lines of the block on the screen
  std::vector<std::string> shown_;  // plain: what each printer's last line told
};
