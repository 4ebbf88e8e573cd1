#pragma once
// What the Download-Mode jobs (information query, download, revision check) use of the main
// dialog object: its port, its settings, its flags and texts, and its status and message
// channel. CDownloadDlg is the one realisation; the jobs never see a window.
#include <cstdint>

#include "common/text.h"
#include "protocol/run_events.h"

class IOComm;
class SettingsStore;

// The dialog controls the jobs read and fill (the ids of the main dialog).
enum HostControl : int {
  kHostPortSelector = 1000,
  kHostBootLoaderRev = 1005,
  kHostFirmwareRev = 1006,
  kHostFlashId = 1007,
  kHostBootFile = 1009,
};

class ProtocolHost {
 public:
  virtual ~ProtocolHost() = default;

  virtual IOComm& Port() = 0;
  virtual SettingsStore& Settings() = 0;

  // Flags and the three information texts of the dialog object.
  virtual int32_t& BusyFlag() = 0;
  virtual int32_t& AbortFlag() = 0;
  virtual Text& BootLoaderRev() = 0;
  virtual Text& FlashId() = 0;
  virtual Text& FirmwareRev() = 0;

  // Status and message channel.
  virtual bool RefuseIfBusy() = 0;
  virtual int SetStatus(const Text& text) = 0;
  virtual int SetStatusVerbatim(const Text& text) = 0;
  virtual int ShowMessage(const Text& text) = 0;
  // A modal Yes/No box with the given caption, not suppressed by quiet mode; true for Yes.
  virtual bool AskYesNo(const Text& text, const Text& caption) = 0;

  // Dialog controls: the port selector's text (1000), the boot file edit (1009), and the
  // information edits (1005-1007).
  virtual Text GetControlText(int id) = 0;
  virtual void SetControlText(int id, const Text& text) = 0;
  virtual void RepaintNow() = 0;
  // Removes and dispatches every waiting event.
  virtual void PumpMessages() = 0;
  // Bytes of the boot file the printer took, for views that show a live progress line.
  virtual void DownloadProgress(uint64_t sentBytes, uint64_t totalBytes) = 0;
  // How long a transfer may go without the printer taking a byte before it ends, in ms;
  // 0: no limit (the window's Abort button is there to end it).
  virtual uint32_t StallLimitMs() = 0;
  // Where the jobs report to machines; nobody unless the host says otherwise.
  virtual RunEvents& Events() { return NoRunEvents(); }
};
