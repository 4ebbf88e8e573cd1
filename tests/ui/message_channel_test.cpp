/*
 * Checks how the dialog sends a message to the status box and to a message box, which globals and
 * settings silence the box, and how it refuses work while busy, using a fake view and a temporary
 * ProgramData.
 */
#include <gtest/gtest.h>

#include "support/fake_view.h"
#include "support/temp_dir.h"
#include "ui/download_dlg.h"
#include "ui/message_channel.h"

namespace {

class MessageChannel : public ::testing::Test {
 protected:
  ScopedProgramData data;
  FakeView view;
  // Built with no port directory and no command line; declared last, so ProgramData is redirected
  // first.
  CDownloadDlg dialog{kSettingsFileName, view, nullptr, nullptr};
};

TEST_F(MessageChannel, StatusShowsLineFeedsAsSpacesWhileTheBoxKeepsThem) {
  view.CreateWindow();
  dialog.ShowMessage(u"a\n\nb\r\nc");
  ASSERT_EQ(view.statuses.size(), 1u);
  // In the status each LF becomes a space and CR stays: "a\n\nb\r\nc" gives "a  b\r c".
  EXPECT_EQ(view.statuses[0], u"a  b\r c");
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_EQ(view.boxes[0].text, u"a\n\nb\r\nc");
  EXPECT_EQ(view.boxes[0].caption, u"Message");
  EXPECT_GE(view.repaints, 1);
  dialog.SetStatusVerbatim(u"x\r\ny");
  // SetStatusVerbatim keeps CR LF exactly as given.
  EXPECT_EQ(view.statuses.back(), u"x\r\ny");
}

TEST_F(MessageChannel, QuietModeAndNoMessagesSuppressBoxesButNotStatus) {
  view.CreateWindow();
  struct Row {
    int32_t quiet;
    int32_t noMessages;
    bool boxShown;
    bool portBoxShown;
  } rows[] = {{0, 0, true, true}, {1, 0, false, false}, {4, 0, false, false}, {0, 1, false, false}, {0, 2, false, false}};
  for (const auto& row : rows) {
    view.boxes.clear();
    view.statuses.clear();
    QuietMode = row.quiet;
    dialog.settings.SetNoMessages(row.noMessages);
    NoMessagesCopy = row.noMessages;
    // A nonzero return means a box was shown.
    EXPECT_EQ(dialog.ShowMessage(u"m") != 0, row.boxShown);
    EXPECT_EQ(dialog.ShowPortMessage(u"p") != 0, row.portBoxShown);
    EXPECT_EQ(view.boxes.size(), size_t{row.boxShown} + size_t{row.portBoxShown});
    EXPECT_EQ(view.statuses, std::vector<Text>{u"m"}) << "port messages never touch the status box";
  }
  // The globals are reset for later tests.
  QuietMode = 0;
  NoMessagesCopy = 0;
}

TEST_F(MessageChannel, PortMessagesConsultTheCopyOfNoMessages) {
  dialog.settings.SetNoMessages(1);  // changed behind the copy's back
  NoMessagesCopy = 0;
  // ShowPortMessage reads the NoMessagesCopy global while ShowMessage reads the setting, so only
  // the port box opens here.
  EXPECT_NE(dialog.ShowPortMessage(u"p"), 0);
  EXPECT_EQ(dialog.ShowMessage(u"m"), 0);
  NoMessagesCopy = 0;
}

TEST_F(MessageChannel, BeforeTheWindowExistsBoxesShowAndNoStatusIsWritten) {
  dialog.ShowMessage(u"early");
  // Without a window no status is written, but the box still opens.
  EXPECT_TRUE(view.statuses.empty());
  EXPECT_EQ(view.BoxTexts(), std::vector<Text>{u"early"});
}

TEST_F(MessageChannel, RefuseIfBusy) {
  view.CreateWindow();
  EXPECT_FALSE(dialog.RefuseIfBusy());
  EXPECT_TRUE(view.boxes.empty());
  EXPECT_TRUE(view.statuses.empty());
  dialog.Busy = 1;
  EXPECT_TRUE(dialog.RefuseIfBusy());
  const Text busy =
      u"Firmware download is in progress. You must wait for the Firmware download to complete or click on "
      u"\"Abort Download\". \n\nIn the mean time don't be messing about by clicking on things.";
  EXPECT_EQ(view.BoxTexts(), std::vector<Text>{busy});
  // The busy text's blank line is flattened in the status copy.
  EXPECT_EQ(view.statuses.back().find(u'\n'), Text::npos);
  dialog.Busy = 0;
}

}  // namespace
