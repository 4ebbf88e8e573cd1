#include "ui/console/console_view.h"

#include <algorithm>
#include <cmath>

#include "platform/terminal.h"

namespace {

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

bool SortsBefore(const Text& a, const Text& b) {
  const Text la = AsciiLowered(a), lb = AsciiLowered(b);
  return la != lb ? la < lb : a < b;
}

}  // namespace

std::string StatusAsOneLine(const Text& text) {
  std::string out;
  std::string line;
  auto flush = [&] {
    const bool stars = !line.empty() && std::all_of(line.begin(), line.end(), [](char c) { return c == '*'; });
    if (!line.empty() && !stars) {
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

std::string FormatProgress(uint64_t sent, uint64_t total, double seconds, int barWidth) {
  const double fraction = total ? std::min(1.0, static_cast<double>(sent) / static_cast<double>(total)) : 0.0;
  const int filled = static_cast<int>(fraction * barWidth);
  std::string out = "[" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "] ";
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

ConsoleView::ConsoleView() : ConsoleView(Streams{stdout, stderr, platform::StderrIsTerminal()}) {}
ConsoleView::ConsoleView(Streams streams) : streams_(streams) {}

void ConsoleView::SetControlText(int id, const Text& text) {
  texts_[id] = text;
  if (id == kIdStatus) ShowStatus(text);
}

Text ConsoleView::GetControlText(int id) const {
  const auto it = texts_.find(id);
  return it == texts_.end() ? Text() : it->second;
}

bool ConsoleView::IsEnabled(int id) const {
  const auto it = enabled_.find(id);
  return it == enabled_.end() || it->second;
}

bool ConsoleView::MenuChecked(int itemId) const {
  const auto it = checks_.find(itemId);
  return it != checks_.end() && it->second;
}

void ConsoleView::ComboAddSorted(const Text& item) {
  items_.insert(std::upper_bound(items_.begin(), items_.end(), item, SortsBefore), item);
}

Text ConsoleView::ComboItem(int index) const {
  return index >= 0 && index < ComboCount() ? items_[static_cast<size_t>(index)] : Text();
}

void ConsoleView::ComboSelect(int index) {
  if (index >= 0 && index < ComboCount()) texts_[kIdPortCombo] = items_[static_cast<size_t>(index)];
}

void ConsoleView::SetSliderRange(int low, int high) {
  sliderLow_ = low;
  sliderHigh_ = high;
  SetSliderPos(sliderPos_);
}

void ConsoleView::SetSliderPos(int pos) { sliderPos_ = std::clamp(pos, sliderLow_, std::max(sliderLow_, sliderHigh_)); }

int ConsoleView::MessageBox(const Text& text, const Text&, MessageButtons buttons) {
  // The status box got this text with its line feeds as spaces.
  Text asStatus = text;
  std::replace(asStatus.begin(), asStatus.end(), u'\n', u' ');
  if (streams_.statusIsTerminal && liveLineShown_ && statusLine_ == StatusAsOneLine(asStatus)) {
    // The message repeats the live status line: show it once, as the message.
    std::fprintf(streams_.status, "\r\033[K");
    std::fflush(streams_.status);
    liveLineShown_ = false;
  }
  FinishStatusLine();
  const std::string utf8 = ToUtf8(text);
  if (buttons == MessageButtons::Ok) {
    std::fprintf(streams_.messages, "%s\n", utf8.c_str());
    std::fflush(streams_.messages);
    return kIdOk;
  }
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
    yes = answer && !answer->empty() && (answer->front() == 'y' || answer->front() == 'Y');
  }
  std::fflush(streams_.messages);
  events_->Question(text, yes, answeredBy);
  return yes ? kIdYes : kIdNo;
}

void ConsoleView::ShowStatus(const Text& text) {
  statusLine_ = StatusAsOneLine(text);
  if (statusLine_.rfind("Flash Update In Progress", 0) != 0) downloading_ = false;
  if (streams_.statusIsTerminal) {
    DrawLiveLine();
    return;
  }
  if (statusLine_.empty() || statusLine_ == lastPrinted_) return;
  lastPrinted_ = statusLine_;
  std::fprintf(streams_.status, "%s\n", statusLine_.c_str());
  std::fflush(streams_.status);
}

void ConsoleView::DrawLiveLine() {
  std::string line = statusLine_;
  if (downloading_) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    line = line.substr(0, line.find(" Complete"));
    line += "  " + FormatProgress(sent_, total_, seconds, 24);
  }
  const size_t columns = static_cast<size_t>(std::max(20, platform::TerminalColumns() - 1));
  if (line.size() > columns) line.resize(columns);
  std::fprintf(streams_.status, "\r\033[K%s", line.c_str());
  std::fflush(streams_.status);
  liveLineShown_ = !line.empty();
  lastDraw_ = std::chrono::steady_clock::now();
}

void ConsoleView::DownloadProgress(uint64_t sentBytes, uint64_t totalBytes) {
  if (!downloading_ || sentBytes < sent_) started_ = std::chrono::steady_clock::now();
  downloading_ = true;
  sent_ = sentBytes;
  total_ = totalBytes;
  if (streams_.statusIsTerminal && std::chrono::steady_clock::now() - lastDraw_ > std::chrono::milliseconds(100)) {
    DrawLiveLine();
  }
}

void ConsoleView::FinishStatusLine() {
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
  if (platform::TakeAbortRequest() && abortHandler_) abortHandler_();
}

void ConsoleView::ShowAbout(const Text& versionLine, const Text& helpText) {
  FinishStatusLine();
  std::string help = ToUtf8(helpText);
  help.erase(std::remove(help.begin(), help.end(), '\r'), help.end());
  std::fprintf(streams_.messages, "%s\n\n%s", ToUtf8(versionLine).c_str(), help.c_str());
  std::fflush(streams_.messages);
}
