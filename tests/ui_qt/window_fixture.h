#pragma once
// A real dialog object over the Qt window, with a fake port directory, a private data folder
// and message boxes answered by the test.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QTest>

#include "support/fake_port_directory.h"
#include "support/temp_dir.h"
#include "ui/download_dlg.h"
#include "ui/message_channel.h"
#include "ui/qt/download_window.h"
#include "ui/qt/qt_dialog_view.h"

struct ShownBox {
  Text text;
  Text caption;
  MessageButtons buttons;
};

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    QuietMode = 0;
    view.SetMessageBoxAnswerer([this](const Text& text, const Text& caption, MessageButtons buttons) {
      if (whileBoxOpen) whileBoxOpen();
      boxes.push_back({text, caption, buttons});
      if (buttons == MessageButtons::Ok) return kIdOk;
      if (answers.empty()) return kIdYes;
      const int answer = answers.front();
      answers.pop_front();
      return answer;
    });
  }

  // The dialog object; `stored` changes its loaded settings before the window initialises.
  CDownloadDlg& Open(const std::function<void(SettingsStore&)>& stored = {}) {
    dialog = std::make_unique<CDownloadDlg>(kSettingsFileName, view, &directory, nullptr);
    view.Attach(*dialog);
    if (stored) stored(dialog->settings);
    dialog->OnInitDialog();
    view.Window().show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view.Window()));
    return *dialog;
  }

  template <typename Widget>
  Widget* Control(int id) {
    auto* widget = qobject_cast<Widget*>(view.Control(id));
    EXPECT_NE(widget, nullptr) << id;
    return widget;
  }
  Text Status() { return view.GetControlText(kIdStatus); }

  ScopedProgramData data;
  FakePortDirectory directory;
  QtDialogView view;
  std::unique_ptr<CDownloadDlg> dialog;
  std::vector<ShownBox> boxes;
  std::deque<int> answers;  // to Yes/No boxes; Yes when none is left
  std::function<void()> whileBoxOpen;  // what a box's own event loop does before it is answered
};
