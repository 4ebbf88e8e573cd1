#pragma once
// The dialog realised as a Qt window. Events of the window's controls go to the dialog
// object's handlers; the dialog's calls set and read the controls.
#include <functional>
#include <memory>

#include "ui/dialog_view.h"

class CDownloadDlg;
class DownloadWindow;
class QWidget;
class QAction;

class QtDialogView : public DialogView {
 public:
  // Builds the window (hidden); a QApplication must exist.
  QtDialogView();
  ~QtDialogView() override;
  QtDialogView(const QtDialogView&) = delete;
  QtDialogView& operator=(const QtDialogView&) = delete;

  // The dialog object whose handlers the window's events call.
  void Attach(CDownloadDlg& dialog);
  // Shows the window modally until it is closed.
  void RunModal();

  // Answers message boxes instead of showing them (tests).
  using MessageBoxAnswerer = std::function<int(const Text& text, const Text& caption, MessageButtons buttons)>;
  void SetMessageBoxAnswerer(MessageBoxAnswerer answerer) { answerer_ = std::move(answerer); }
  // Called from PumpMessages when an interrupt signal asked for the download to stop.
  void SetAbortHandler(std::function<void()> handler) { abortHandler_ = std::move(handler); }

  DownloadWindow& Window() { return *window_; }
  QWidget* Control(int id) const;
  QAction* MenuItem(int id) const;

  void CreateWindow() override { hasWindow_ = true; }
  bool HasWindow() const override { return hasWindow_; }
  void SetControlText(int id, const Text& text) override;
  Text GetControlText(int id) const override;
  void EnableControl(int id, bool enabled) override;
  void MoveCaretToEnd(int id) override;
  void ComboAddSorted(const Text& item) override;
  int ComboCount() const override;
  Text ComboItem(int index) const override;
  void ComboSelect(int index) override;
  void SetSliderRange(int low, int high) override;
  void SetSliderPos(int pos) override;
  int GetSliderPos() const override;
  void SetMenuCheck(int itemId, bool checked) override;
  int MessageBox(const Text& text, const Text& caption, MessageButtons buttons) override;
  void RepaintNow() override;
  void PumpMessages() override;
  bool OpenFileDialog(const Text& initialFolder, Text& chosenPath) override;
  void ShowAbout(const Text& versionLine, const Text& helpText) override;
  bool SerialConfigDialog(const Text& device, CommConfigBytes& config) override;
  void DownloadProgress(uint64_t, uint64_t) override {}

 private:
  void Connect();
  // Boxes are owned by the window once it exists.
  QWidget* Owner() const;

  std::unique_ptr<DownloadWindow> window_;
  CDownloadDlg* dialog_ = nullptr;
  bool hasWindow_ = false;
  Text statusText_;
  MessageBoxAnswerer answerer_;
  std::function<void()> abortHandler_;
};

// Slider actions as the dialog's scroll notification codes: 0 line up, 1 line down, 2 page
// up, 3 page down, 5 thumb track; 6 and 7 for the ends, 8 for anything else.
int SliderNotificationCode(int sliderAction);
