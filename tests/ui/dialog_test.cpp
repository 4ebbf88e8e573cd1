/*
 * Drives the dialog controller CDownloadDlg through its handlers against a fake view and a fake
 * port directory, checking what it shows and what it stores in settings. Each fixture test gets
 * its own ProgramData folder, so settings saved by one dialog can be read back by a SettingsStore
 * in the same test. The globals QuietMode, NoMessagesCopy and FirstPass are set and reset by the
 * tests themselves. The two port-selection helpers are tested first, as tables.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "app/command_line.h"
#include "app/download_app.h"
#include "common/clock.h"
#include "support/fake_port_directory.h"
#include "support/fake_view.h"
#include "support/temp_dir.h"
#include "ui/download_dlg.h"
#include "ui/message_channel.h"
#include "ui/port_selection.h"
#include "ui/texts.h"

namespace {

std::vector<Text> Texts(std::initializer_list<const char16_t*> list) { return {list.begin(), list.end()}; }

// FindStoredPortItem ignores case and a trailing colon, and returns the index of the matching item
// or -1.
TEST(PortSelection, StoredPortPicksTheRightItem) {
  struct Row {
    std::vector<Text> items;
    Text stored;
    int expected;
  } rows[] = {
      {Texts({u"COM10:", u"COM1:", u"LPT1:"}), u"COM1", 1},
      {Texts({u"COM10:", u"COM1:"}), u"com1:", 1},
      {Texts({u"COM3:", u"LPT1:"}), u"COM3", 0},
      {Texts({u"COM10:"}), u"COM1", -1},  // never the neighbour with a longer number
      {Texts({u"COM10:", u"LPT1:"}), u"LPT", 1},
      {Texts({u"IP_10.0.0.12", u"IP_10.0.0.1"}), u"IP_10.0.0.1", 1},
      {Texts({u"COM1:", u"USB001"}), u"127.0.0.1:9100", -1},
      {Texts({u"COM1:", u"USB001"}), u"", -1},
      {Texts({}), u"COM1", -1},
  };
  for (const auto& row : rows) EXPECT_EQ(FindStoredPortItem(row.items, row.stored), row.expected) << ToUtf8(row.stored);
}

TEST(PortSelection, AHiddenSelectorNeedsTheTcpIpPortsOnlyWhenTheStoredNameCouldPickOne) {
  const std::vector<Text> endpoints = Texts({u"10.0.0.5:9100", u"printer.example:9100"});
  // Any IP_ name or beginning of one, in any case, and any listed endpoint or beginning of one
  // count as needed; serial, USB and LPT names, a Linux device path, an unlisted endpoint and the
  // empty name do not.
  struct Row {
    Text stored;
    bool needed;
  } rows[] = {
      {u"IP_10.0.0.5", true},
      {u"ip_10.0.0.5", true},   // the item's spelling replaces the stored one
      {u"IP", true},            // begins every such item
      {u"i", true},
      {u"10.0.0.5:9100", true}, // an endpoint the scheduler's ports can push out of the list
      {u"printer.ex", true},
      {u"COM1", false},
      {u"\\\\.\\COM12", false},
      {u"USB001", false},
      {u"LPT1:", false},
      {u"127.0.0.1:9100", false},
      {u"/dev/ttyACM0", false},
      {u"", false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(StoredPortMayNeedTcpIpPorts(row.stored, endpoints), row.needed) << ToUtf8(row.stored);
  // With no endpoints, an endpoint name no longer needs them.
  EXPECT_FALSE(StoredPortMayNeedTcpIpPorts(u"10.0.0.5:9100", {}));
}

class Dialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // QuietMode is a global that other tests change, so each test starts with it at 0.
    QuietMode = 0;
    // The list holds "file:" and a lower-case "com1:" beside "COM1:", so the tests can check what
    // the selector leaves out.
    directory.spooler = Texts({u"LPT1:", u"COM10:", u"file:", u"COM1:", u"USB001", u"com1:"});
  }
  std::unique_ptr<CDownloadDlg> Make() {
    return std::make_unique<CDownloadDlg>(kSettingsFileName, view, &directory, nullptr);
  }

  // Declared first, so PROGRAMDATA points at the temporary folder before any dialog reads or
  // writes settings, and is restored only after the dialogs are gone.
  ScopedProgramData data;
  FakeView view;
  FakePortDirectory directory;
};

TEST_F(Dialog, InitialisationFillsTheSelectorOnceEachSortedAndSelectsTheStoredPort) {
  auto dialog = Make();
  dialog->settings.SetPortName(u"COM1");
  dialog->settings.SetFilePath(u"/srv/fw/a.bot");
  dialog->OnInitDialog();
  // "file:" and the second spelling of COM1 are left out; the items are in character order, so
  // "COM10:" comes before "COM1:" because '0' sorts before ':'.
  EXPECT_EQ(view.items, Texts({u"COM10:", u"COM1:", u"LPT1:", u"USB001"}));
  EXPECT_EQ(view.GetControlText(kIdPortCombo), u"COM1:");
  // The stored "COM1" takes the item's spelling, "COM1:".
  EXPECT_EQ(dialog->settings.GetPortName(), u"COM1:");
  EXPECT_TRUE(view.enabled[kIdSpeedSlider]);
  EXPECT_TRUE(view.enabled[kIdSpeedLabel]);
  EXPECT_EQ(view.GetControlText(kIdFilePath), u"/srv/fw/a.bot");
  // With no stored speed the slider starts at 3 with a top of 5, and initialisation writes no
  // status.
  EXPECT_EQ(view.sliderPos, 3);
  EXPECT_EQ(view.sliderHigh, 5);
  EXPECT_TRUE(view.statuses.empty());
}

TEST_F(Dialog, AStoredPortMissingFromTheListStaysAsTyped) {
  auto dialog = Make();
  dialog->settings.SetPortName(u"127.0.0.1:9100");
  dialog->OnInitDialog();
  EXPECT_EQ(view.GetControlText(kIdPortCombo), u"127.0.0.1:9100");
  EXPECT_EQ(dialog->settings.GetPortName(), u"127.0.0.1:9100");
  // The typed endpoint is not a serial item, so the speed slider stays disabled.
  EXPECT_FALSE(view.enabled[kIdSpeedSlider]);
}

TEST_F(Dialog, EmptyListKeepsTheStoredName) {
  directory.spooler.clear();
  auto dialog = Make();
  dialog->settings.SetPortName(u"COM7");
  dialog->OnInitDialog();
  EXPECT_TRUE(view.items.empty());
  // With no item to match, the name keeps its stored spelling, without a colon.
  EXPECT_EQ(dialog->settings.GetPortName(), u"COM7");
}

TEST_F(Dialog, PortSelectionEnablesTheSliderOnlyForSerialItemsAndIsRefusedWhileBusy) {
  auto dialog = Make();
  dialog->OnInitDialog();
  for (auto [item, serial] : {std::pair{u"USB001", false}, {u"COM10:", true}, {u"LPT1:", false}}) {
    view.texts[kIdPortCombo] = item;
    dialog->OnPortSelectionChange();
    EXPECT_EQ(view.enabled[kIdSpeedSlider], serial) << ToUtf8(item);
    EXPECT_EQ(dialog->settings.GetPortName(), item);
  }
  // While busy, the change is refused with one box, and both the setting and the combo go back to
  // LPT1:.
  dialog->Busy = 1;
  view.texts[kIdPortCombo] = u"USB001";
  dialog->OnPortSelectionChange();
  EXPECT_EQ(dialog->settings.GetPortName(), u"LPT1:");
  EXPECT_EQ(view.GetControlText(kIdPortCombo), u"LPT1:");
  EXPECT_EQ(view.boxes.size(), 1u);
  dialog->Busy = 0;
}

TEST_F(Dialog, HighSpeedNeedsConfirmationUnlessNoMessages) {
  auto dialog = Make();
  dialog->OnInitDialog();
  view.answers = {kIdNo};
  // A move to 4 that is answered No puts the thumb and the setting at 2, and the status shows
  // 57600 Baud.
  view.sliderPos = 4;
  dialog->OnSpeedSlider(5);
  EXPECT_EQ(view.boxes.back().caption, u"Warning");
  EXPECT_EQ(view.boxes.back().buttons, MessageButtons::YesNo);
  EXPECT_EQ(view.sliderPos, 2);
  EXPECT_EQ(dialog->settings.GetSpeedIndex(), 2);
  EXPECT_EQ(view.statuses.back(), u"Serial Speed: 57600 Baud");

  view.sliderPos = 5;
  dialog->OnSpeedSlider(1);  // answered Yes
  EXPECT_EQ(dialog->settings.GetSpeedIndex(), 5);
  EXPECT_EQ(view.statuses.back(), u"Serial Speed: 460800 Baud");

  const size_t boxes = view.boxes.size();
  // With No Messages on, the move to 4 is taken without a question.
  dialog->OnSysCommand(kMenuNoMessages);
  view.sliderPos = 4;
  dialog->OnSpeedSlider(0);
  EXPECT_EQ(view.boxes.size(), boxes);
  EXPECT_EQ(dialog->settings.GetSpeedIndex(), 4);

  view.sliderPos = 1;
  dialog->OnSpeedSlider(4);  // thumb position: not handled
  EXPECT_EQ(dialog->settings.GetSpeedIndex(), 4);
}

// A view whose question box lets the slider report while it is open, as a modal box's own
// message loop does (the slider's repeat, a drag the box took over).
class SliderReportingView : public FakeView {
 public:
  std::function<void()> whileBoxOpen;
  int MessageBox(const Text& text, const Text& caption, MessageButtons buttons) override {
    // Once: a second box opening from these reports would report again.
    if (auto reports = std::exchange(whileBoxOpen, nullptr)) reports();
    // The box then opens as in FakeView and takes the next queued answer.
    return FakeView::MessageBox(text, caption, buttons);
  }
};

TEST_F(Dialog, ReportsArrivingWhileTheHighSpeedQuestionIsOpenAskNothingMore) {
  struct Row {
    const char* name;
    int answer;
    int kept;  // where the thumb and the stored speed end
  } rows[] = {
      {"No", kIdNo, 2},
      {"Yes: the position asked about, not where the repeat took the thumb", kIdYes, 3},
  };
  for (const Row& row : rows) {
    SliderReportingView reporting;
    CDownloadDlg dialog(kSettingsFileName, reporting, &directory, nullptr);
    // Starting at 2 makes the move to 3 raise the question.
    dialog.settings.SetSpeedIndex(2);
    dialog.OnInitDialog();
    reporting.answers = {row.answer};
    // While the box is open, the slider reports 4 and then 5, as a held repeat would.
    reporting.whileBoxOpen = [&] {
      for (int pos : {4, 5}) {
        reporting.sliderPos = pos;
        dialog.OnSpeedSlider(3);
      }
    };
    reporting.sliderPos = 3;
    dialog.OnSpeedSlider(3);
    // Only one box opens; the kept position is either the one asked about or 2, and exactly one
    // speed status is written.
    EXPECT_EQ(reporting.boxes.size(), 1u) << row.name;
    EXPECT_EQ(reporting.sliderPos, row.kept) << row.name;
    EXPECT_EQ(dialog.settings.GetSpeedIndex(), row.kept) << row.name;
    EXPECT_EQ(reporting.statuses, std::vector<Text>{kSpeedTexts[row.kept]}) << row.name;

    // The next move of the user is asked about again.
    reporting.sliderPos = 4;
    dialog.OnSpeedSlider(1);
    EXPECT_EQ(reporting.boxes.size(), 2u) << row.name;
  }
}

TEST_F(Dialog, SystemMenuSwitchesAndAbout) {
  {
    // Saved in its own scope, so the store is gone before the dialog loads the same file.
    SettingsStore stored;
    stored.SetNoMessages(2);
    stored.SetSpeedIndex(9);
    ASSERT_TRUE(stored.Save(kSettingsFileName));
  }
  auto dialog = Make();
  dialog->OnInitDialog();
  EXPECT_TRUE(view.checks[kMenuNoMessages]);
  EXPECT_TRUE(view.checks[kMenuXonXoff]);
  // A stored speed of 9 puts the thumb at the top, 5, while the setting keeps 9.
  EXPECT_EQ(view.sliderPos, 5);
  EXPECT_EQ(dialog->settings.GetSpeedIndex(), 9);

  dialog->OnSysCommand(kMenuNoMessages);
  // Toggling turns the stored 2 into 0, and the NoMessagesCopy global follows.
  EXPECT_EQ(dialog->settings.GetNoMessages(), 0);
  EXPECT_EQ(NoMessagesCopy, 0);
  EXPECT_FALSE(view.checks[kMenuNoMessages]);
  dialog->OnSysCommand(kMenuXonXoff);
  EXPECT_EQ(dialog->settings.GetXonXoff(), 0);
  EXPECT_FALSE(view.checks[kMenuXonXoff]);

  // The test expects this command to open one About box, titled with the version line, whose text
  // begins with the command-line help.
  dialog->OnSysCommand(0x0012);
  ASSERT_EQ(view.abouts.size(), 1u);
  EXPECT_EQ(view.abouts[0].first, u"Firmware Downloader Version 1.0.0.0");
  EXPECT_EQ(view.abouts[0].second.substr(0, 25), u"Command Line options:\r\n\r\n");
}

TEST_F(Dialog, CloseStoresTheTypedPathUnlessBusyAndDestructionSaves) {
  {
    auto dialog = Make();
    dialog->OnInitDialog();
    view.texts[kIdFilePath] = u"/tmp/typed.bot";
    dialog->Busy = 1;
    // A close is refused while busy; once idle it is accepted.
    EXPECT_FALSE(dialog->OnCloseRequest());
    dialog->Busy = 0;
    EXPECT_TRUE(dialog->OnCloseRequest());
  }
  SettingsStore reloaded;
  ASSERT_TRUE(reloaded.Load(kSettingsFileName));
  // The typed path was saved when the dialog was destroyed at the end of the block above.
  EXPECT_EQ(reloaded.GetFilePath(), u"/tmp/typed.bot");
}

TEST_F(Dialog, FileSelectionStartsInTheFileFolderAndShowsTheChoice) {
  auto dialog = Make();
  dialog->settings.SetFilePath(u"/srv/fw/old.bot");
  dialog->OnInitDialog();
  dialog->AbortRequested = 1;
  view.fileDialogConfirms = true;
  view.fileDialogChoice = u"/srv/fw/new.cbf";
  dialog->OnSelectFile();
  // The file dialog opens in the current file's folder with the trailing slash kept, and choosing
  // a file also clears AbortRequested.
  EXPECT_EQ(view.fileDialogFolder, u"/srv/fw/");
  EXPECT_EQ(dialog->AbortRequested, 0);
  EXPECT_EQ(dialog->settings.GetFilePath(), u"/srv/fw/new.cbf");
  EXPECT_EQ(view.GetControlText(kIdFilePath), u"/srv/fw/new.cbf");
  EXPECT_EQ(view.statuses.back(), u"Download File: /srv/fw/new.cbf");
}

TEST_F(Dialog, AbortClearsTheStatusAndRaisesTheFlag) {
  auto dialog = Make();
  dialog->OnInitDialog();
  dialog->OnAbortDownload();
  EXPECT_EQ(dialog->AbortRequested, 1);
  EXPECT_EQ(view.statuses.back(), u"");
}

TEST_F(Dialog, CommandLinePassesRunAtConstructionAndInitialisation) {
  RecordingClock clock;
  // The clock records sleeps instead of taking them.
  ScopedClock scoped(clock);
  // The arguments mix - and / prefixes, upper case, a unit suffix, an unreadable delay and a delay
  // after -exit; only one sleep, of 250, is expected from them.
  SetCommandLineArguments({u"-delay:250ms", u"/PORT:com1", u"-readfile:/x/y.bot", u"-sa", u"-delay:abc",
                           u"-exit", u"-delay:99"});
  DialogCommandLine commandLine;
  {
    CDownloadDlg dialog(kSettingsFileName, view, &directory, &commandLine);
    // Construction already takes the port as typed and sets QuietMode to 4, but sleeps nothing;
    // the delay runs in InitInstance.
    EXPECT_EQ(dialog.settings.GetPortName(), u"com1");
    EXPECT_EQ(QuietMode, 4);
    EXPECT_TRUE(clock.sleeps.empty());
    CDownloadApp app(dialog);
    app.InitInstance();
    EXPECT_TRUE(commandLine.ExitRequested());
    EXPECT_EQ(clock.sleeps, std::vector<uint32_t>{250});
    EXPECT_EQ(view.GetControlText(kIdFilePath), u"/x/y.bot");
    // In quiet mode no box opens, and the exit message reaches only the status.
    EXPECT_TRUE(view.boxes.empty());
    EXPECT_EQ(view.statuses.back(), u"Exiting Printer Configuration.");
  }
  // Restores the globals the command line changed, for the tests that follow.
  SetCommandLineArguments({});
  FirstPass = true;
  QuietMode = 0;
  SettingsStore reloaded;
  ASSERT_TRUE(reloaded.Load(kSettingsFileName));
  EXPECT_EQ(reloaded.GetPortName(), u"COM1:");  // the selector's item for com1 became the port
  EXPECT_EQ(reloaded.GetFilePath(), u"/x/y.bot");
}

}  // namespace
