#include "ui/console/console_view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Captures what the console writes, through memory streams.
class Captured {
 public:
  Captured() : messages_(open_memstream(&messagesBuf_, &messagesLen_)), status_(open_memstream(&statusBuf_, &statusLen_)) {}
  ~Captured() {
    std::fclose(messages_);
    std::fclose(status_);
    free(messagesBuf_);
    free(statusBuf_);
  }
  ConsoleView::Streams Streams(bool terminal) { return {messages_, status_, terminal}; }
  std::string Messages() {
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
  EXPECT_EQ(view.MessageBox(u"Exiting Printer Configuration.", u"Message", MessageButtons::Ok), kIdOk);
  EXPECT_EQ(out.Messages(), "Exiting Printer Configuration.\n");
  EXPECT_EQ(out.Status(), "");
}

TEST(ConsoleView, QuestionsAnswerFromTheAnswererOrNo) {
  Captured out;
  ConsoleView view(out.Streams(false));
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
  EXPECT_EQ(out.Messages(), "Continue? [y/N] --yes: Yes\nGo on? [y/N] --no: No\nDone.\n");
  EXPECT_EQ(events.questions, (std::vector<std::string>{"Continue? yes option", "Go on? no option"}));
}

TEST(ConsoleView, OffATerminalEachNewStatusIsOneLineAndProgressOncePerPercent) {
  Captured out;
  ConsoleView view(out.Streams(false));
  view.CreateWindow();
  view.SetControlText(kIdStatus, u"Communicating with Printer");
  view.SetControlText(kIdStatus, u"Flash Update In Progress, 1% Complete \r\n*");
  view.SetControlText(kIdStatus, u"Flash Update In Progress, 1% Complete \r\n*");
  view.SetControlText(kIdStatus, u"Flash Update In Progress, 2% Complete \r\n**");
  view.SetControlText(kIdStatus, u"");
  view.SetControlText(kIdStatus, u"Flash Update DONE. \r\nFile Downloaded: /a.bot");
  EXPECT_EQ(out.Status(),
            "Communicating with Printer\n"
            "Flash Update In Progress, 1% Complete\n"
            "Flash Update In Progress, 2% Complete\n"
            "Flash Update DONE. File Downloaded: /a.bot\n");
}

TEST(ConsoleView, OnATerminalTheStatusIsOneLiveLineWithProgress) {
  Captured out;
  ConsoleView view(out.Streams(true));
  view.CreateWindow();
  view.SetControlText(kIdStatus, u"Flash Update Started. ");
  view.DownloadProgress(512 * 1024, 1024 * 1024);
  view.SetControlText(kIdStatus, u"Flash Update In Progress, 50% Complete \r\n" + Text(50, u'*'));
  view.FinishStatusLine();
  const std::string status = out.Status();
  EXPECT_EQ(status.find('\n'), status.size() - 1);
  EXPECT_NE(status.find("\r\033[KFlash Update In Progress, 50%  [############............] 512.0 KiB / 1.0 MiB"),
            std::string::npos)
      << status;
}

TEST(ConsoleView, ProgressFormat) {
  EXPECT_EQ(FormatProgress(0, 100, 0, 4), "[....] 0 B / 100 B");
  EXPECT_EQ(FormatProgress(1024 * 1024, 2 * 1024 * 1024, 2.0, 4), "[##..] 1.0 MiB / 2.0 MiB  512.0 KiB/s  0:02 left");
  EXPECT_EQ(FormatProgress(300, 200, 1.0, 4), "[####] 300 B / 200 B  300 B/s");
}

TEST(ConsoleView, StatusAsOneLine) {
  EXPECT_EQ(StatusAsOneLine(u"a\r\nb"), "a b");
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
  EXPECT_EQ(out.Status(), "\r\033[KFlash Update DONE.   File Downloaded: /a.bot\r\033[K");
  EXPECT_EQ(out.Messages(), "Flash Update DONE. \n\nFile Downloaded: /a.bot\n");
}
