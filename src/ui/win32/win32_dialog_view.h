#pragma once
// The dialog realised as a native Win32 dialog on template 102: the dialog logic's calls
// become dialog-manager calls, and the window's notifications go to the dialog object's
// handlers.
#include "ui/win32/win32_api.h"

#include <functional>

#include "ui/dialog_view.h"

class CDownloadDlg;

class Win32DialogView : public DialogView {
 public:
  explicit Win32DialogView(HINSTANCE instance);
  ~Win32DialogView() override;
  Win32DialogView(const Win32DialogView&) = delete;
  Win32DialogView& operator=(const Win32DialogView&) = delete;

  // The dialog object whose handlers the window's notifications call.
  void Attach(CDownloadDlg& dialog) { dialog_ = &dialog; }
  // Creates the dialog window from its template, hidden; false when that fails.
  bool Create();
  // Shows the window and handles its messages until the dialog ends.
  void RunModal();
  // Whether the dialog was ended (close request granted, Enter or Esc).
  bool Ended() const { return ended_; }

  HWND Window() const { return window_; }
  HWND Control(int id) const { return window_ ? GetDlgItem(window_, id) : nullptr; }

  // Answers message boxes instead of showing them (tests).
  using MessageBoxAnswerer = std::function<int(const Text& text, const Text& caption, MessageButtons buttons)>;
  void SetMessageBoxAnswerer(MessageBoxAnswerer answerer) { answerer_ = std::move(answerer); }
  // Called from PumpMessages when an interrupt asked for the download to stop.
  void SetAbortHandler(std::function<void()> handler) { abortHandler_ = std::move(handler); }

  // Initialisation's window steps: the program icon and the system menu's items.
  void CreateWindow() override;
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
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // The trackbar's own messages pass here first: a box that opens while it handles a press, a
  // drag or the repeat of a press ends that press (see EndSliderTracking).
  static LRESULT CALLBACK SliderProc(HWND slider, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                     DWORD_PTR view);
  // Ends the trackbar's press as a release of the button would: the box took the mouse, and
  // the release went to the box. Without it the trackbar goes on repeating its click on the
  // track (or moving the thumb with the mouse) after the box, and asks again each time.
  void EndSliderTracking();
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void OnCommand(int id, int code);
  void EndDialog();
  HWND Owner() const { return hasWindow_ ? window_ : nullptr; }
  HICON Icon(int size) const;
  // The window's icons in the sizes the system uses at `dpi`, the ones they replace destroyed.
  void SetIconsFor(UINT dpi);

  HINSTANCE instance_;
  HWND window_ = nullptr;
  HICON bigIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
  CDownloadDlg* dialog_ = nullptr;
  bool hasWindow_ = false;
  bool ended_ = false;
  // Mouse messages of the trackbar being handled, and boxes shown since the outermost began.
  int sliderMouseMessages_ = 0;
  unsigned boxesShown_ = 0;
  MessageBoxAnswerer answerer_;
  std::function<void()> abortHandler_;
};
