/*
 * Renders the dialog without a window. Control state sits in maps and a sorted vector, message
 * boxes print to the message stream, and status texts go to the status stream: on a terminal as
 * one live line that is redrawn, elsewhere as logged lines. SetControlText sends the status
 * control to ShowStatus, which flattens the text and either redraws the live line or holds it in
 * pendingStatus_ until the next status or message decides whether it prints. MessageBox and
 * ShowStatus compare collapsed texts so that a status and a message saying the same thing appear
 * once, and lastMessage_ carries that link from a message to the status after it. DownloadProgress
 * feeds the rate meter and redraws only when more than 100 ms have passed since the last draw.
 */
#include "ui/console/console_view.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/terminal_text.h"
#include "platform/terminal.h"

namespace {

// Divides by 1024 at most three times, so GiB is the largest unit. Bytes print without decimals
// and larger units with one, e.g. 1023 stays "1023 B" and 1536 becomes "1.5 KiB".
std::string HumanBytes(double bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB"};
  int unit = 0;
  while (bytes >= 1024 && unit < 3) {
    bytes /= 1024;
    ++unit;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
  return buf;
}

// Runs of blanks as one: the status box and a message break the same text differently.
std::string Collapsed(const std::string& text) {
  std::string out;
  for (char c : text) {
    // A blank is dropped when nothing is kept yet or the last kept character is a blank, so "  a
    // b " becomes "a b " before the trailing blank is trimmed.
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Compares the ASCII-lowered texts first; only texts that differ by case alone fall back to the
// raw comparison, so "com1" and "COM1" still get a fixed order.
bool SortsBefore(const Text& a, const Text& b) {
  const Text la = AsciiLowered(a), lb = AsciiLowered(b);
  return la != lb ? la < lb : a < b;
}

}  // namespace

// Each CR or LF ends a line, so a CR LF pair yields an empty line that adds nothing. For example
// "Done\r\n****\r\nOK" gives "Done OK".
std::string StatusAsOneLine(const Text& text) {
  std::string out;
  std::string line;
  auto flush = [&] {
    const bool stars = !line.empty() && std::all_of(line.begin(), line.end(), [](char c) { return c == '*'; });
    if (!line.empty() && !stars) {
      // No separator is added when the text so far already ends in a blank, so a line's trailing
      // blank is not doubled.
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
      out += line;
    }
    line.clear();
  };
  const std::string utf8 = ToUtf8(text);
  for (char c : utf8) {
    if (c == '\r' || c == '\n') flush();
    else line.push_back(c);
  }
  flush();
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

namespace {

// Characters a terminal shows for UTF-8 text (one column each, as the status texts are).
size_t Columns(const std::string& text) {
  // Counts every byte except UTF-8 continuation bytes (10xxxxxx), so the two-byte "é" counts once.
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string Cut(const std::string& text, size_t columns) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // The cut falls before the lead byte of character number columns+1, so a multibyte character
    // is never split. With columns 3, "abcd" is cut at index 3 and gives "abc", and shorter text
    // is returned whole.
    if ((text[i] & 0xC0) != 0x80 && seen++ == columns) return text.substr(0, i);
  }
  return text;
}

std::string Bar(double fraction, size_t width) {
  // Filled truncates toward zero: width 24 at 0.5 gives 12 '#' and 12 '.', or 26 characters with
  // the brackets. Both callers clamp fraction to 0..1, so filled never exceeds width.
  const size_t filled = static_cast<size_t>(fraction * static_cast<double>(width));
  std::string bar(1, '[');
  bar.append(filled, '#').append(width - filled, '.').push_back(']');
  return bar;
}

// "42%" out of "Flash Update In Progress, 42%", else worked out from the counts.
std::string PercentOf(const std::string& status, double fraction) {
  const size_t percent = status.find('%');
  if (percent != std::string::npos) {
    size_t start = percent;
    while (start > 0 && status[start - 1] >= '0' && status[start - 1] <= '9') --start;
    // A '%' with no digits before it falls through. The computed percent truncates, so 0.999 gives
    // "99%".
    if (start < percent) return status.substr(start, percent - start + 1);
  }
  return std::to_string(static_cast<int>(fraction * 100)) + "%";
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string line;
  for (const std::string& part : parts) {
    // Skipping empty parts means a missing rate or time left leaves no double gap.
    if (part.empty()) continue;
    line += (line.empty() ? "" : "  ") + part;
  }
  return line;
}

// The widest bar a progress line carries, and the narrowest still worth drawing.
constexpr size_t kWidestBar = 24;
constexpr size_t kNarrowestBar = 8;

}  // namespace

// The rate is the plain average sent/seconds and is shown only after 0.2 s and once bytes have
// gone. Time left is the remaining bytes over that rate, rounded, e.g. 600 KiB left at 12 KiB/s
// gives 50 s, "0:50 left". With total 0 the bar stays empty.
std::string FormatProgress(uint64_t sent, uint64_t total, double seconds, int barWidth) {
  const double fraction = total ? std::min(1.0, static_cast<double>(sent) / static_cast<double>(total)) : 0.0;
  std::string out = Bar(fraction, static_cast<size_t>(barWidth)) + " ";
  out += HumanBytes(static_cast<double>(sent)) + " / " + HumanBytes(static_cast<double>(total));
  if (seconds > 0.2 && sent > 0) {
    const double rate = static_cast<double>(sent) / seconds;
    out += "  " + HumanBytes(rate) + "/s";
    if (sent < total) {
      const long left = std::lround(static_cast<double>(total - sent) / rate);
      char buf[32];
      std::snprintf(buf, sizeof buf, "  %ld:%02ld left", left / 60, left % 60);
      out += buf;
    }
  }
  return out;
}

// Returns the first candidate whose character count fits. The candidates run from widest to
// narrowest, and the last one is cut to the width when even it is too wide.
std::string FitProgressLine(const std::string& status, uint64_t sent, uint64_t total, std::optional<double> rate,
                            size_t columns) {
  const double fraction = total ? std::min(1.0, static_cast<double>(sent) / static_cast<double>(total)) : 0.0;
  const std::string bytes = HumanBytes(static_cast<double>(sent)) + " / " + HumanBytes(static_cast<double>(total));
  std::string speed, left;
  // With no rate, or a rate of zero, speed and left stay empty, and the division below never sees
  // a zero rate.
  if (rate && *rate > 0) {
    speed = HumanBytes(*rate) + "/s";
    if (sent < total) {
      const long seconds = std::lround(static_cast<double>(total - sent) / *rate);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%ld:%02ld left", seconds / 60, seconds % 60);
      left = buf;
    }
  }
  std::vector<std::string> tries = {Joined({status, Bar(fraction, kWidestBar) + " " + bytes, speed, left})};
  // The width is unsigned, but kNarrowestBar is above zero, so the loop stops before it could
  // wrap.
  for (size_t width = kWidestBar; width >= kNarrowestBar; --width) tries.push_back(Joined({status, Bar(fraction, width), speed, left}));
  tries.push_back(Joined({status, speed, left}));
  tries.push_back(Joined({PercentOf(status, fraction), speed, left}));
  for (const std::string& line : tries)
    if (Columns(line) <= columns) return line;
  return Cut(tries.back(), columns);
}

// The default leaves messagesAreTerminal false and columns 0, so the terminal width is asked on
// every draw.
ConsoleView::ConsoleView() : ConsoleView(Streams{stdout, stderr, platform::StderrIsTerminal()}) {}
ConsoleView::ConsoleView(Streams streams) : streams_(streams) {}

void ConsoleView::SetControlText(int id, const Text& text) {
  // Every text is kept, so GetControlText returns it; only the status control also reaches the
  // streams.
  texts_[id] = text;
  if (id == kIdStatus) ShowStatus(text);
}

Text ConsoleView::GetControlText(int id) const {
  const auto it = texts_.find(id);
  return it == texts_.end() ? Text() : it->second;
}

bool ConsoleView::IsEnabled(int id) const {
  const auto it = enabled_.find(id);
  // A control that was never enabled or disabled counts as enabled.
  return it == enabled_.end() || it->second;
}

bool ConsoleView::MenuChecked(int itemId) const {
  const auto it = checks_.find(itemId);
  return it != checks_.end() && it->second;
}

void ConsoleView::ComboAddSorted(const Text& item) {
  // upper_bound puts the new item after any equal ones, keeping the vector sorted. Duplicates are
  // not refused here.
  items_.insert(std::upper_bound(items_.begin(), items_.end(), item, SortsBefore), item);
}

Text ConsoleView::ComboItem(int index) const {
  return index >= 0 && index < ComboCount() ? items_[static_cast<size_t>(index)] : Text();
}

void ConsoleView::ComboSelect(int index) {
  // This writes the item into the port combo's text, as an editable field would. An index out of
  // range changes nothing.
  if (index >= 0 && index < ComboCount()) texts_[kIdPortCombo] = items_[static_cast<size_t>(index)];
}

void ConsoleView::SetSliderRange(int low, int high) {
  sliderLow_ = low;
  sliderHigh_ = high;
  // Re-clamps the current position into the new range.
  SetSliderPos(sliderPos_);
}

// A high end below the low end is treated as the low end, so std::clamp always gets low <= high.
void ConsoleView::SetSliderPos(int pos) { sliderPos_ = std::clamp(pos, sliderLow_, std::max(sliderLow_, sliderHigh_)); }

// The caption is ignored. Ok prints the text and returns kIdOk. For YesNo the answer comes from
// the fixed option, else the answerer, else the controlling terminal, and each answer is reported
// to events_ with where it came from.
int ConsoleView::MessageBox(const Text& text, const Text&, MessageButtons buttons) {
  // The status box got this text with its line feeds as spaces.
  Text asStatus = text;
  std::replace(asStatus.begin(), asStatus.end(), u'\n', u' ');
  const std::string repeated = Collapsed(StatusAsOneLine(asStatus));
  // On a terminal the matching live line is wiped with carriage return and erase-to-end-of-line
  // rather than left above the message.
  if (streams_.statusIsTerminal && liveLineShown_ && Collapsed(statusLine_) == repeated) {
    // The message repeats the live status line: show it once, as the message.
    std::fprintf(streams_.status, "\r\033[K");
    std::fflush(streams_.status);
    liveLineShown_ = false;
  }
  // Marking the pending line as last printed also makes a later identical status be skipped.
  if (pendingStatus_ && Collapsed(*pendingStatus_) == repeated) {
    lastPrinted_ = *pendingStatus_;
    pendingStatus_.reset();
  }
  // Any other pending status prints first and the live line is ended, so the message starts on its
  // own line.
  FinishStatusLine();
  lastMessage_ = repeated;
  const std::string utf8 = streams_.messagesAreTerminal ? TerminalSafe(ToUtf8(text)) : ToUtf8(text);
  if (buttons == MessageButtons::Ok) {
    std::fprintf(streams_.messages, "%s\n", utf8.c_str());
    std::fflush(streams_.messages);
    return kIdOk;
  }
  // Output written so far is flushed before the question is asked.
  std::fflush(streams_.messages);
  bool yes = false;
  const char* answeredBy = "terminal";
  if (fixedAnswer_) {
    yes = *fixedAnswer_;
    answeredBy = "option";
    std::fprintf(streams_.messages, "%s [y/N] %s\n", utf8.c_str(), yes ? "--yes: Yes" : "--no: No");
  } else if (answerer_) {
    std::fprintf(streams_.messages, "%s [y/N]\n", utf8.c_str());
    yes = answerer_(text);
  } else {
    const auto answer = platform::AskControllingTerminal(utf8 + " [y/N] ");
    if (!answer) {
      answeredBy = "no_terminal";
      std::fprintf(streams_.messages, "%s [y/N] no terminal: No\n", utf8.c_str());
    }
    // A missing or empty reply is No; only a reply starting with y or Y is Yes.
    yes = answer && !answer->empty() && (answer->front() == 'y' || answer->front() == 'Y');
  }
  std::fflush(streams_.messages);
  events_->Question(text, yes, answeredBy);
  return yes ? kIdYes : kIdNo;
}

void ConsoleView::ShowStatus(const Text& text) {
  statusLine_ = StatusAsOneLine(text);
  const bool progress = statusLine_.rfind("Flash Update In Progress", 0) == 0;
  // A status that is not progress ends download mode, so the live line stops drawing a bar.
  if (!progress) downloading_ = false;
  // "Flash Update DONE. File Downloaded: x" after the message that said it at length.
  const std::string said = Collapsed(statusLine_);
  if (!said.empty() && !lastMessage_.empty() && lastMessage_.rfind(said, 0) == 0) return;
  // Only statuses that repeat the message are skipped; the first one that does not clears
  // lastMessage_.
  lastMessage_.clear();
  if (streams_.statusIsTerminal) {
    // On a terminal every status is drawn, an empty one included, which blanks the live line.
    DrawLiveLine();
    return;
  }
  if (statusLine_.empty()) return;
  if (pendingStatus_) {
    // A status and a message that begins with it (either way round): the longer is kept.
    const std::string pending = Collapsed(*pendingStatus_);
    if (!progress && said.rfind(pending, 0) == 0) {
      pendingStatus_ = statusLine_;
      return;
    }
    if (!progress && pending.rfind(said, 0) == 0) return;
    // A different status prints the pending one first, so the log keeps their order.
    FlushPendingStatus();
  }
  if (statusLine_ == lastPrinted_) return;
  // Progress is never repeated by a message: it goes out at once.
  if (progress) PrintStatusLine(statusLine_);
  else pendingStatus_ = statusLine_;
}

void ConsoleView::PrintStatusLine(const std::string& line) {
  // lastPrinted_ holds the uncollapsed line, the same form as statusLine_ and pendingStatus_ it is
  // compared with.
  lastPrinted_ = line;
  // A message's line breaks became runs of blanks; a log line reads better without them.
  std::fprintf(streams_.status, "%s\n", Collapsed(line).c_str());
  std::fflush(streams_.status);
}

void ConsoleView::FlushPendingStatus() {
  if (!pendingStatus_) return;
  const std::string line = *pendingStatus_;
  // The pending line is cleared before printing, so it never prints twice.
  pendingStatus_.reset();
  if (line != lastPrinted_) PrintStatusLine(line);
}

void ConsoleView::DrawLiveLine() {
  const int terminalColumns = streams_.columns > 0 ? streams_.columns : platform::TerminalColumns();
  // One column is left free, and at least 20 are used even on a narrow terminal.
  const size_t columns = static_cast<size_t>(std::max(20, terminalColumns - 1));
  std::string line = TerminalSafe(statusLine_, false);
  if (downloading_) {
    // Cutting before " Complete" turns "Flash Update In Progress, 42% Complete" into "Flash Update
    // In Progress, 42%".
    line = FitProgressLine(line.substr(0, line.find(" Complete")), sent_, total_, rate_.Rate(), columns);
  } else {
    line = Cut(line, columns);
  }
  std::fprintf(streams_.status, "\r\033[K%s", line.c_str());
  std::fflush(streams_.status);
  // An empty line counts as nothing shown, so FinishStatusLine writes no line feed for it.
  liveLineShown_ = !line.empty();
  lastDraw_ = std::chrono::steady_clock::now();
}

void ConsoleView::DownloadProgress(uint64_t sentBytes, uint64_t totalBytes) {
  // The rate restarts when a download begins or the count goes back, so an earlier transfer does
  // not skew it.
  if (!downloading_ || sentBytes < sent_) rate_.Clear();
  const auto now = std::chrono::steady_clock::now();
  rate_.Add(std::chrono::duration<double>(now.time_since_epoch()).count(), sentBytes);
  downloading_ = true;
  sent_ = sentBytes;
  total_ = totalBytes;
  if (streams_.statusIsTerminal && std::chrono::steady_clock::now() - lastDraw_ > std::chrono::milliseconds(100)) {
    DrawLiveLine();
  }
}

void ConsoleView::FinishStatusLine() {
  FlushPendingStatus();
  // The line feed ends the live line so that later output starts on a line of its own.
  if (streams_.statusIsTerminal && liveLineShown_) {
    std::fprintf(streams_.status, "\n");
    std::fflush(streams_.status);
    liveLineShown_ = false;
  }
}

void ConsoleView::RepaintNow() {
  std::fflush(streams_.messages);
  std::fflush(streams_.status);
}

void ConsoleView::PumpMessages() {
  // The abort handler runs only when an abort request is pending and a handler is set.
  if (platform::TakeAbortRequest() && abortHandler_) abortHandler_();
}

void ConsoleView::ShowAbout(const Text& versionLine, const Text& helpText) {
  FinishStatusLine();
  std::string help = ToUtf8(helpText);
  // Removing CRs lets CR LF help text print with plain line feeds; no line feed is added after it.
  help.erase(std::remove(help.begin(), help.end(), '\r'), help.end());
  std::fprintf(streams_.messages, "%s\n\n%s", ToUtf8(versionLine).c_str(), help.c_str());
  std::fflush(streams_.messages);
}
