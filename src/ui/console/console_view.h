#pragma once
// The headless dialog: controls live in memory, message boxes print on standard output,
// the status box is a live line on a terminal (or one line per new text otherwise) on
// standard error, and Yes/No questions are asked on the controlling terminal.
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "protocol/run_events.h"
#include "ui/console/rate_meter.h"
#include "ui/dialog_view.h"

class ConsoleView : public DialogView {
 public:
  struct Streams {
    std::FILE* messages = stdout;
    std::FILE* status = stderr;
    bool statusIsTerminal = false;
    bool messagesAreTerminal = false;  // escape control characters in messages
    int columns = 0;                   // of the terminal; 0: ask it
  };
  ConsoleView();
  explicit ConsoleView(Streams streams);
  // A status line still waiting for what comes next is printed.
  ~ConsoleView() override { FlushPendingStatus(); }

  // Called from PumpMessages when an interrupt asked for the download to stop.
  void SetAbortHandler(std::function<void()> handler) { abortHandler_ = std::move(handler); }
  // Answers Yes/No questions without a terminal (tests); unset: the controlling terminal.
  void SetQuestionAnswerer(std::function<bool(const Text&)> answerer) { answerer_ = std::move(answerer); }
  // --yes / --no: every question gets this answer, without asking the terminal.
  void SetFixedAnswer(std::optional<bool> answer) { fixedAnswer_ = answer; }
  // Where each question and its answer are reported.
  void SetEvents(RunEvents* events) { events_ = events ? events : &NoRunEvents(); }

  void CreateWindow() override { hasWindow_ = true; }
  bool HasWindow() const override { return hasWindow_; }
  void SetControlText(int id, const Text& text) override;
  Text GetControlText(int id) const override;
  void EnableControl(int id, bool enabled) override { enabled_[id] = enabled; }
  bool IsEnabled(int id) const;
  void MoveCaretToEnd(int) override {}
  void ComboAddSorted(const Text& item) override;
  int ComboCount() const override { return static_cast<int>(items_.size()); }
  Text ComboItem(int index) const override;
  void ComboSelect(int index) override;
  void SetSliderRange(int low, int high) override;
  void SetSliderPos(int pos) override;
  int GetSliderPos() const override { return sliderPos_; }
  void SetMenuCheck(int itemId, bool checked) override { checks_[itemId] = checked; }
  bool MenuChecked(int itemId) const;
  int MessageBox(const Text& text, const Text& caption, MessageButtons buttons) override;
  void RepaintNow() override;
  void PumpMessages() override;
  bool OpenFileDialog(const Text&, Text&) override { return false; }
  void ShowAbout(const Text& versionLine, const Text& helpText) override;
  bool SerialConfigDialog(const Text&, CommConfigBytes&) override { return false; }
  void DownloadProgress(uint64_t sentBytes, uint64_t totalBytes) override;

  // Ends the live status line so that later output starts on a line of its own.
  void FinishStatusLine();

 private:
  void ShowStatus(const Text& text);
  void DrawLiveLine();
  void PrintStatusLine(const std::string& line);
  void FlushPendingStatus();

  Streams streams_;
  bool hasWindow_ = false;
  std::map<int, Text> texts_;
  std::map<int, bool> enabled_;
  std::map<int, bool> checks_;
  std::vector<Text> items_;
  int sliderLow_ = 0, sliderHigh_ = 0, sliderPos_ = 0;
  std::function<void()> abortHandler_;
  std::function<bool(const Text&)> answerer_;
  std::optional<bool> fixedAnswer_;
  RunEvents* events_ = &NoRunEvents();

  std::string statusLine_;      // the status text as one line
  std::string lastPrinted_;     // off a terminal: the last line printed
  // Off a terminal, a status line waits for what comes next: a message that repeats it (or a
  // status that says the same and more) takes its place, so that each text is printed once.
  std::optional<std::string> pendingStatus_;
  std::string lastMessage_;  // the last message shown, as one line with single blanks
  bool liveLineShown_ = false;
  uint64_t sent_ = 0, total_ = 0;
  bool downloading_ = false;
  RateMeter rate_;
  std::chrono::steady_clock::time_point lastDraw_{};
};

// "[#####.....] 420.0 KiB / 1.0 MiB  11.5 KiB/s  0:52 left": a bar of fixed width, the rate
// as the average over `seconds`.
std::string FormatProgress(uint64_t sent, uint64_t total, double seconds, int barWidth);
// The live progress line fitted to `columns`: the status (with its percent), a bar, the bytes
// taken, the rate and the time left. When that is too wide the bytes go first, then the bar
// narrows and goes, then the status shortens to its percent; the percent, the rate and the time
// left stay. No rate known: none shown.
std::string FitProgressLine(const std::string& status, uint64_t sent, uint64_t total, std::optional<double> rate,
                            size_t columns);
// A status text as one line: line breaks become single spaces, a line of stars is dropped.
std::string StatusAsOneLine(const Text& text);
