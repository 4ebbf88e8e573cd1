/*
 * Checks the console view by handing it two memory streams, one for messages and one for the
 * status, and comparing what it wrote with exact text. Off a terminal each status change is
 * expected as one plain line; on a terminal it is one line rewritten in place with "\r\033[K".
 * Message boxes print their text and answer questions from an answerer or from a fixed --yes/--no.
 * The free helpers that fit the progress line to a width, format the bar, measure the current
 * rate, escape control characters and flatten a status are tested directly with worked numbers.
 */
#include "ui/console/console_view.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/terminal_text.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Captures what the console writes, through memory streams.
class Captured {
 public:
  // The buffer fields are declared before the streams, so their default initializers run before
  // open_memstream gets their addresses and cannot overwrite what it stores.
  Captured() : messages_(open_memstream(&messagesBuf_, &messagesLen_)), status_(open_memstream(&statusBuf_, &statusLen_)) {}
  // The streams are closed before their buffers are freed, because each stream uses its buffer
  // until fclose.
  ~Captured() {
    std::fclose(messages_);
    std::fclose(status_);
    free(messagesBuf_);
    free(statusBuf_);
  }
  // The flag fills the third field of ConsoleView::Streams; fields set later by some tests, such
  // as columns and messagesAreTerminal, keep their defaults here.
  ConsoleView::Streams Streams(bool terminal) { return {messages_, status_, terminal}; }
  std::string Messages() {
    // open_memstream updates the buffer pointer and length on flush, so each read flushes first.
    std::fflush(messages_);
    return std::string(messagesBuf_, messagesLen_);
  }
  std::string Status() {
    std::fflush(status_);
    return std::string(statusBuf_, statusLen_);
  }

 private:
  char* messagesBuf_ = nullptr;
  size_t messagesLen_ = 0;
  char* statusBuf_ = nullptr;
  size_t statusLen_ = 0;
  std::FILE* messages_;
  std::FILE* status_;
};

TEST(ConsoleView, MessageBoxesPrintTheirTextOnStandardOutput) {
  Captured out;
  ConsoleView view(out.Streams(false));
  // An Ok box returns kIdOk at once, prints its text and a newline on the messages stream, and
  // writes nothing to the status stream.
  EXPECT_EQ(view.MessageBox(u"Exiting Printer Configuration.", u"Message", MessageButtons::Ok), kIdOk);
  EXPECT_EQ(out.Messages(), "Exiting Printer Configuration.\n");
  EXPECT_EQ(out.Status(), "");
}

TEST(ConsoleView, QuestionsAnswerFromTheAnswererOrNo) {
  Captured out;
  ConsoleView view(out.Streams(false));
  // The answerer decides Yes or No; the "[y/N]" prompt line is printed for each question either
  // way.
  view.SetQuestionAnswerer([](const Text&) { return true; });
  EXPECT_EQ(view.MessageBox(u"Continue?", u"Warning", MessageButtons::YesNo), kIdYes);
  view.SetQuestionAnswerer([](const Text&) { return false; });
  EXPECT_EQ(view.MessageBox(u"Continue?", u"Warning", MessageButtons::YesNo), kIdNo);
  EXPECT_EQ(out.Messages(), "Continue? [y/N]\nContinue? [y/N]\n");
}

// --yes / --no answer without asking; every question and its answer are reported.
TEST(ConsoleView, AFixedAnswerIsGivenShownAndReported) {
  struct Recorded : RunEvents {
    std::vector<std::string> questions;
    void Question(const Text& text, bool yes, const char* by) override {
      // Each question is recorded as its UTF-8 text, the answer and the source, so the expectation
      // below shows "option" as the source of a fixed answer.
      questions.push_back(ToUtf8(text) + (yes ? " yes " : " no ") + by);
    }
  } events;
  Captured out;
  ConsoleView view(out.Streams(false));
  view.SetEvents(&events);
  view.SetFixedAnswer(true);
  EXPECT_EQ(view.MessageBox(u"Continue?", u"Warning", MessageButtons::YesNo), kIdYes);
  view.SetFixedAnswer(false);
  EXPECT_EQ(view.MessageBox(u"Go on?", u"Warning", MessageButtons::YesNo), kIdNo);
  EXPECT_EQ(view.MessageBox(u"Done.", u"Message", MessageButtons::Ok), kIdOk);  // no question
  // A fixed answer is printed after the prompt, together with the option that gave it.
  EXPECT_EQ(out.Messages(), "Continue? [y/N] --yes: Yes\nGo on? [y/N] --no: No\nDone.\n");
  EXPECT_EQ(events.questions, (std::vector<std::string>{"Continue? yes option", "Go on? no option"}));
}

TEST(ConsoleView, OffATerminalEachNewStatusIsOneLineAndProgressOncePerPercent) {
  Captured out;
  ConsoleView view(out.Streams(false));
  view.CreateWindow();
  view.SetControlText(kIdStatus, u"Communicating with Printer");
  // Off a terminal, the star bar after CR LF and the space before it are dropped, so this prints
  // "Flash Update In Progress, 1% Complete".
  view.SetControlText(kIdStatus, u"Flash Update In Progress, 1% Complete \r\n*");
  // A text equal to the last one adds no line, and neither does the empty text below.
  view.SetControlText(kIdStatus, u"Flash Update In Progress, 1% Complete \r\n*");
  view.SetControlText(kIdStatus, u"Flash Update In Progress, 2% Complete \r\n**");
  view.SetControlText(kIdStatus, u"");
  // Here CR LF joins two phrases and becomes one space: "Flash Update DONE. File Downloaded:
  // /a.bot".
  view.SetControlText(kIdStatus, u"Flash Update DONE. \r\nFile Downloaded: /a.bot");
  view.FinishStatusLine();
  EXPECT_EQ(out.Status(),
            "Communicating with Printer\n"
            "Flash Update In Progress, 1% Complete\n"
            "Flash Update In Progress, 2% Complete\n"
            "Flash Update DONE. File Downloaded: /a.bot\n");
}

// The dialog shows a message in the status box too, and the end of a download says "DONE" in
// the status before its message says it at length: off a terminal each text is printed once,
// as the message when there is a box, else as the one status line that says the most.
TEST(ConsoleView, OffATerminalAMessageIsPrintedOnce) {
  const Text done = u"Flash Update DONE. \n\nFile Downloaded: /a.bot\n\nYour printer should now reset.";
  Text doneAsStatus = done;
  // Each LF becomes a space, the form the dialog puts in its status box: "DONE. \n\nFile" becomes
  // "DONE.   File".
  std::replace(doneAsStatus.begin(), doneAsStatus.end(), u'\n', u' ');
  for (const bool box : {true, false}) {
    SCOPED_TRACE(box ? "message boxes" : "-s");
    Captured out;
    ConsoleView view(out.Streams(false));
    view.CreateWindow();
    view.SetControlText(kIdStatus, u"Flash Update In Progress, 100% Complete \r\n**");
    view.SetControlText(kIdStatus, u"Flash Update DONE. \r\nFile Downloaded: /a.bot");
    view.SetControlText(kIdStatus, doneAsStatus);
    if (box) view.MessageBox(done, u"Message", MessageButtons::Ok);
    view.SetControlText(kIdStatus, u"Flash Update DONE. \r\nFile Downloaded: /a.bot");
    view.SetControlText(kIdStatus, u"Verify Successful.");
    if (box) view.MessageBox(u"Verify Successful.", u"Message", MessageButtons::Ok);
    view.FinishStatusLine();
    const std::string both = out.Status() + out.Messages();
    size_t count = 0;
    // Counts every "DONE" across both streams, resuming one character past each hit.
    for (size_t at = both.find("DONE"); at != std::string::npos; at = both.find("DONE", at + 1)) ++count;
    EXPECT_EQ(count, 1u) << both;
    // Equal first and last positions mean "Verify Successful." is not printed twice.
    EXPECT_EQ(both.find("Verify Successful."), both.rfind("Verify Successful.")) << both;
    EXPECT_EQ(out.Messages().empty(), !box);
    EXPECT_NE(out.Status().find("Flash Update In Progress, 100% Complete\n"), std::string::npos);
  }
}

TEST(ConsoleView, OnATerminalTheStatusIsOneLiveLineWithProgress) {
  Captured out;
  ConsoleView::Streams streams = out.Streams(true);
  // A fixed 100 columns makes the fitted line independent of the real terminal.
  streams.columns = 100;
  ConsoleView view(streams);
  view.CreateWindow();
  view.SetControlText(kIdStatus, u"Flash Update Started. ");
  // 512 KiB of 1 MiB fills 12 of the 24 bar cells, and this bar takes the place of the status
  // text's star bar.
  view.DownloadProgress(512 * 1024, 1024 * 1024);
  view.SetControlText(kIdStatus, u"Flash Update In Progress, 50% Complete \r\n" + Text(50, u'*'));
  view.FinishStatusLine();
  const std::string status = out.Status();
  // The first newline is the last character, so the whole run stays one line, ended only by
  // FinishStatusLine.
  EXPECT_EQ(status.find('\n'), status.size() - 1);
  EXPECT_NE(status.find("\r\033[KFlash Update In Progress, 50%  [############............] 512.0 KiB / 1.0 MiB"),
            std::string::npos)
      << status;
}

// At 80 columns and narrower the byte counts go first, then the bar, then the words before the
// percent; the percent, the rate and the time left stay.
TEST(ConsoleView, TheProgressLineFitsTheTerminal) {
  const std::string status = "Flash Update In Progress, 50%";
  // 200000 and 400000 bytes print as 195.3 KiB and 390.6 KiB; 11520 B/s is 11.25 KiB/s, printed
  // 11.2; and 200000 / 11520 is about 17.4 seconds, shown as 0:17.
  const uint64_t sent = 200000, total = 400000;
  const double rate = 11520;  // the rate the printer takes: 200000 bytes left in 0:17
  struct Row {
    size_t columns;
    std::string line;
  } rows[] = {
      {120, "Flash Update In Progress, 50%  [############............] 195.3 KiB / 390.6 KiB  11.2 KiB/s  0:17 left"},
      {79, "Flash Update In Progress, 50%  [###########............]  11.2 KiB/s  0:17 left"},
      {70, "Flash Update In Progress, 50%  [#######.......]  11.2 KiB/s  0:17 left"},
      {60, "Flash Update In Progress, 50%  11.2 KiB/s  0:17 left"},
      {40, "50%  11.2 KiB/s  0:17 left"},
      {19, "50%  11.2 KiB/s  0:"},
  };
  // The bar shrinks from 24 cells at 120 columns to 23 at 79 and 14 at 70; at 19 columns the line
  // is cut off at the width in mid-text.
  for (const Row& row : rows) {
    const std::string line = FitProgressLine(status, sent, total, rate, row.columns);
    EXPECT_EQ(line, row.line) << row.columns;
    EXPECT_LE(line.size(), row.columns);
  }
  // Without a rate, neither the rate nor the time left appears, and with nothing sent every cell
  // stays empty.
  EXPECT_EQ(FitProgressLine(status, 0, total, std::nullopt, 79), "Flash Update In Progress, 50%  [........................] 0 B / 390.6 KiB");
}

// The time left follows what the printer takes now, not the average since the start (a
// system buffer that swallowed the first blocks at once must not make it look fast).
TEST(ConsoleView, TheRateIsWhatThePrinterTakesNow) {
  RateMeter meter(5.0);
  EXPECT_FALSE(meter.Rate().has_value());
  meter.Add(0.0, 0);
  meter.Add(0.1, 100000);  // the buffer filled at once
  // A 100000-byte burst within 0.1 s is not enough to give a rate.
  EXPECT_FALSE(meter.Rate().has_value());
  // Twenty one-second samples of 1000 bytes each: the average since the start would be 120000 / 20
  // = 6000 B/s, but the expected rate is the recent 1000 B/s.
  for (int second = 1; second <= 20; ++second) meter.Add(second, 100000 + static_cast<uint64_t>(second) * 1000);
  ASSERT_TRUE(meter.Rate().has_value());
  EXPECT_NEAR(*meter.Rate(), 1000.0, 1.0);
  // A total smaller than the last one starts a new transfer: 500 bytes, then 2500 a second later,
  // reads as 2000 B/s.
  meter.Add(21, 500);  // a new transfer
  meter.Add(22, 2500);
  EXPECT_NEAR(*meter.Rate(), 2000.0, 1.0);
}

// The third argument is elapsed seconds: zero gives no rate; 1 MiB in 2 s gives 512 KiB/s, and the
// remaining 1 MiB takes 0:02; 300 of 200 bytes fills the bar, shows 300 B/s and no time left.
TEST(ConsoleView, ProgressFormat) {
  EXPECT_EQ(FormatProgress(0, 100, 0, 4), "[....] 0 B / 100 B");
  EXPECT_EQ(FormatProgress(1024 * 1024, 2 * 1024 * 1024, 2.0, 4), "[##..] 1.0 MiB / 2.0 MiB  512.0 KiB/s  0:02 left");
  EXPECT_EQ(FormatProgress(300, 200, 1.0, 4), "[####] 300 B / 200 B  300 B/s");
}

// A printer's answer or a port name with control characters reaches a terminal escaped.
TEST(ConsoleView, ControlCharactersAreEscapedOnATerminal) {
  // ESC and BEL become \x escapes, and the text around them is unchanged.
  EXPECT_EQ(TerminalSafe("2.18\x1b[2J\x07"), "2.18\\x1b[2J\\x07");
  EXPECT_EQ(TerminalSafe("a\u009b31mb\u0085"), "a\\u009b31mb\\u0085");
  // LF and tab pass but CR is escaped; with false as the second argument, LF is escaped too.
  EXPECT_EQ(TerminalSafe("line\nnext\tcol\r"), "line\nnext\tcol\\x0d");
  EXPECT_EQ(TerminalSafe("line\n", false), "line\\x0a");
  // Printable non-ASCII letters and the euro sign pass unchanged, while DEL is escaped.
  EXPECT_EQ(TerminalSafe("Gr\u00fc\u00dfe \u20ac\x7f"), "Gr\u00fc\u00dfe \u20ac\\x7f");

  Captured out;
  ConsoleView::Streams streams = out.Streams(true);
  // The messages stream is marked as a terminal too, so the box text gets escaped as well.
  streams.messagesAreTerminal = true;
  ConsoleView view(streams);
  view.CreateWindow();
  view.SetControlText(kIdStatus, u"COM7\x1b]0;owned\x07");
  view.MessageBox(u"Rev \x9b" u"2J", u"Message", MessageButtons::Ok);
  // No raw BEL may reach the status stream, and the OSC sequence shows up in escaped form.
  EXPECT_EQ(out.Status().find('\x07'), std::string::npos) << out.Status();
  EXPECT_NE(out.Status().find("COM7\\x1b]0;owned\\x07"), std::string::npos) << out.Status();
  EXPECT_EQ(out.Messages(), "Rev \\u009b2J\n");
}

TEST(ConsoleView, StatusAsOneLine) {
  EXPECT_EQ(StatusAsOneLine(u"a\r\nb"), "a b");
  // The star bar after a percent status is dropped, along with the space before CR LF.
  EXPECT_EQ(StatusAsOneLine(u"x, 100% Complete \r\n" + Text(100, u'*')), "x, 100% Complete");
  EXPECT_EQ(StatusAsOneLine(u""), "");
}

}  // namespace

TEST(ConsoleView, AMessageTakesThePlaceOfTheLiveLineThatRepeatsIt) {
  Captured out;
  ConsoleView view(out.Streams(true));
  view.CreateWindow();
  view.SetControlText(kIdStatus, u"Flash Update DONE.   File Downloaded: /a.bot");
  view.MessageBox(u"Flash Update DONE. \n\nFile Downloaded: /a.bot", u"Message", MessageButtons::Ok);
  // The live line is written and then erased with "\r\033[K" once the box repeats it, leaving the
  // message alone in the messages stream.
  EXPECT_EQ(out.Status(), "\r\033[KFlash Update DONE.   File Downloaded: /a.bot\r\033[K");
  EXPECT_EQ(out.Messages(), "Flash Update DONE. \n\nFile Downloaded: /a.bot\n");
}
