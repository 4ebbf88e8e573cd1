/*
 * Builds the live board's text. A slot line is the label padded to a shared width, a state word
 * and a tail, cut to the terminal width. The totals line adds the rate in jobs per hour.
 * WatchBoard::Draw moves the cursor up over the block it returned last time and rewrites it, so
 * each frame it returns must reach the terminal whole.
 */
#include "station/watch_board.h"

#include <algorithm>

#include "common/terminal_text.h"
#include "station/line_run_live.h"
#include "station/line_run_report.h"

namespace {

constexpr size_t kWordWidth = 9;
constexpr uint64_t kMsPerHour = 3600ull * 1000;

std::string Padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string Outcome(const PrinterState& job) {
  if (Passed(job)) return "done, " + RevisionsText(job);
  std::string text = "failed, " + ResultWord(job);
  if (!job.failureText.empty()) text += ": " + job.failureText;
  return text;
}

std::string Cut(std::string line, int columns) {
  // Leaves the last column free, but always keeps at least 20 characters: 80 columns allow 79.
  const size_t limit = static_cast<size_t>(std::max(20, columns - 1));
  if (line.size() > limit) line.resize(limit);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace

std::string SlotLine(const SlotView& slot, size_t labelWidth, int columns) {
  // A running job is drawn by the live line, with the slot's label in place of its port.
  if (slot.running) {
    PrinterState shown = *slot.running;
    shown.port = slot.label;
    return LiveLine(shown, labelWidth, columns);
  }
  std::string word = "waiting";
  std::string tail;
  if (slot.queued) {
    word = "queued";
    tail = "every job slot is busy";
  } else if (slot.last && slot.present) {
    const std::string outcome = Outcome(*slot.last);
    word = Passed(*slot.last) ? "done" : "failed";
    // The word already says "done" or "failed", so the tail drops that prefix: "done, fw 2.18"
    // becomes "fw 2.18".
    tail = outcome.substr(outcome.find(", ") + 2);
  } else if (slot.last) {
    tail = "last: " + Outcome(*slot.last);
  }
  return Cut(Padded(TerminalSafe(slot.label, false), labelWidth) + "  " + Padded(word, kWordWidth) + " " +
                 TerminalSafe(tail, false),
             columns);
}

std::string TotalsLine(uint64_t done, uint64_t failed, uint32_t elapsedMs) {
  // For example, 12 jobs in 450000 ms give 12 × 3600000 / 450000 = 96 per hour; a zero elapsed
  // time gives 0.
  const uint64_t perHour = elapsedMs == 0 ? 0 : done * kMsPerHour / elapsedMs;
  return "done " + std::to_string(done) + "  failed " + std::to_string(failed) + "  " + std::to_string(perHour) + "/h";
}

std::string WatchBoard::Draw(const std::vector<std::string>& lines, const std::vector<std::string>& scrolling) {
  std::string out;
  // ESC[nA moves the cursor up n lines, to the top of the last frame.
  if (drawn_ > 0) out += "\r\033[" + std::to_string(drawn_) + "A";
  // Scrolled lines take the top rows and push the board down, so they stay on screen above it.
  for (const std::string& line : scrolling) out += "\r\033[K" + TerminalSafe(line, false) + "\n";
  for (const std::string& line : lines) out += "\r\033[K" + line + "\n";
  // A board that shrank leaves no stale line below it.
  if (lines.size() < drawn_) out += "\033[J";
  drawn_ = lines.size();
  return out;
}
