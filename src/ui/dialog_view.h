#pragma once
// The few dialog-manager calls the dialog's logic needs. Realised by the Qt window and by
// the console (headless); faked in tests.
#include <cstdint>

#include "common/text.h"
#include "settings/settings_store.h"

// Control ids of the main dialog.
enum ControlId : int {
  kIdPortCombo = 1000,
  kIdSelectFile = 1003,
  kIdGetInfo = 1004,
  kIdBootLoaderRev = 1005,
  kIdFirmwareRev = 1006,
  kIdFlashId = 1007,
  kIdFilePath = 1009,
  kIdDownloadNow = 1010,
  kIdStatus = 1011,
  kIdAbort = 1012,
  kIdSpeedSlider = 1013,
  kIdSpeedLabel = 1014,
};

// System-menu item ids.
inline constexpr int kMenuAbout = 0x0010;
inline constexpr int kMenuNoMessages = 101;
inline constexpr int kMenuXonXoff = 103;

enum class MessageButtons { Ok, YesNo };
inline constexpr int kIdOk = 1;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

class DialogView {
 public:
  virtual ~DialogView() = default;

  // The window exists (after initialisation has started); before that there is nothing to
  // write status texts into and message boxes have no owner.
  virtual void CreateWindow() = 0;
  virtual bool HasWindow() const = 0;

  virtual void SetControlText(int id, const Text& text) = 0;
  virtual Text GetControlText(int id) const = 0;
  virtual void EnableControl(int id, bool enabled) = 0;
  // Caret after the last character, scrolled into view.
  virtual void MoveCaretToEnd(int id) = 0;

  // Port selector (sorted, with an editable field).
  virtual void ComboAddSorted(const Text& item) = 0;
  virtual int ComboCount() const = 0;
  virtual Text ComboItem(int index) const = 0;
  virtual void ComboSelect(int index) = 0;  // also puts the item's text in the field

  virtual void SetSliderRange(int low, int high) = 0;
  virtual void SetSliderPos(int pos) = 0;
  virtual int GetSliderPos() const = 0;

  virtual void SetMenuCheck(int itemId, bool checked) = 0;

  // A modal message box; answers kIdOk, kIdYes or kIdNo.
  virtual int MessageBox(const Text& text, const Text& caption, MessageButtons buttons) = 0;
  // Shows what was put into the controls right away, while the thread stays busy.
  virtual void RepaintNow() = 0;
  // Handles every waiting event (button clicks during a download); headless: notices an
  // interrupt and turns it into an abort request through the dialog's abort handler.
  virtual void PumpMessages() = 0;
  virtual bool OpenFileDialog(const Text& initialFolder, Text& chosenPath) = 0;
  virtual void ShowAbout(const Text& versionLine, const Text& helpText) = 0;
  virtual bool SerialConfigDialog(const Text& device, CommConfigBytes& config) = 0;

  // Download progress for views that show more than the status text (bytes, rate, time left).
  virtual void DownloadProgress(uint64_t sentBytes, uint64_t totalBytes) = 0;
};
