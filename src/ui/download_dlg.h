#pragma once
// CDownloadDlg: the one main dialog object. It owns the settings and the port, carries the
// printer information texts and the Busy/AbortRequested flags, and is the program's status
// and message channel. Its window is realised through a DialogView.
#include <cstdint>

#include "comm/io_comm.h"
#include "common/text.h"
#include "protocol/protocol_host.h"
#include "settings/settings_store.h"
#include "ui/dialog_view.h"

class CDownloadDlg;

// Process-wide: how long a download without the window's Abort button waits for a printer
// that takes nothing (--stall-limit), in ms; 0: for ever.
inline constexpr uint32_t kDefaultStallLimitMs = 60000;
extern uint32_t UnattendedStallLimitMs;

// The command line's two passes, run by the dialog: the first at the end of its
// construction, the second at the end of its initialisation.
class CommandLineHook {
 public:
  virtual ~CommandLineHook() = default;
  virtual void RunFirstPass(CDownloadDlg& dialog) = 0;
  virtual void RunSecondPass(CDownloadDlg& dialog) = 0;
  // "-exit" ran: the dialog must not be shown, the program ends with this status.
  virtual bool ExitRequested() const = 0;
  virtual int ExitStatusValue() const = 0;
};

class CDownloadDlg : public ProtocolHost, public PortUi {
 public:
  // Loads the settings, wires the port, clears the flags, QuietMode := 0, then runs the
  // command line's first pass through `commandLine` (when given).
  CDownloadDlg(const Text& settingsFileName, DialogView& view, PortDirectory* directory,
               CommandLineHook* commandLine);
  // Saves the settings.
  ~CDownloadDlg() override;
  CDownloadDlg(const CDownloadDlg&) = delete;
  CDownloadDlg& operator=(const CDownloadDlg&) = delete;

  // --- status and message channel
  int SetStatus(const Text& text) override;
  int SetStatusVerbatim(const Text& text) override;
  int ShowMessage(const Text& text) override;
  int ShowMessage(const char16_t* text) { return ShowMessage(Text(text)); }
  int ShowPortMessage(const Text& text) override;
  bool RefuseIfBusy() override;

  // --- window initialisation and handlers
  void OnInitDialog();
  void OnPortSelectionChange();
  void OnGetPrinterInformation();
  void OnSelectFile();
  void OnDownloadNow();
  void OnAbortDownload();
  // true when the dialog may close.
  bool OnCloseRequest();
  // Slider notification codes: 0 line up, 1 line down, 2 page up, 3 page down, 5 thumb track,
  // 6 and 7 the ends.
  void OnSpeedSlider(int notificationCode);
  void OnSysCommand(int id);
  // Selects the stored port in the selector (exact match first, then prefix search); when
  // nothing matches the stored text stays in the selector's field.
  void SelectStoredPort();

  // --- jobs
  int GetPrinterInformation();
  int DownloadFirmware();
  int VerifyFirmwareRevision(const Text& expected);

  // --- ProtocolHost
  IOComm& Port() override { return port; }
  SettingsStore& Settings() override { return settings; }
  int32_t& BusyFlag() override { return Busy; }
  int32_t& AbortFlag() override { return AbortRequested; }
  Text& BootLoaderRev() override { return BootLoaderRevText; }
  Text& FlashId() override { return FlashIdText; }
  Text& FirmwareRev() override { return FirmwareRevText; }
  bool AskYesNo(const Text& text, const Text& caption) override;
  Text GetControlText(int id) override;
  void SetControlText(int id, const Text& text) override;
  void RepaintNow() override;
  void PumpMessages() override;
  void DownloadProgress(uint64_t sentBytes, uint64_t totalBytes) override;
  // None while the window's "Download Now" runs (its Abort button ends a stall); otherwise
  // UnattendedStallLimitMs.
  uint32_t StallLimitMs() override { return downloadFromWindow_ ? 0 : UnattendedStallLimitMs; }
  RunEvents& Events() override { return *events_; }
  // Where status texts, messages and the jobs' reports go besides the window; nobody when null.
  void SetEvents(RunEvents* events) { events_ = events ? events : &NoRunEvents(); }

  // --- PortUi
  bool CommConfigDialog(const Text& device, CommConfigBytes& config) override;

  DialogView& View() { return view_; }
  CommandLineHook* CommandLine() { return commandLine_; }

  // Members, in the order of the dialog object.
  int32_t AbortRequested = 0;
  int32_t Busy = 0;
  SettingsStore settings;
  IOComm port;
  Text BootLoaderRevText;
  Text FlashIdText;
  Text FirmwareRevText;
  Text SettingsFileName;

 private:
  DialogView& view_;
  CommandLineHook* commandLine_;
  bool downloadFromWindow_ = false;
  // The high-speed question is open.
  bool askingSpeed_ = false;
  RunEvents* events_ = &NoRunEvents();
};


// The About box's command-line help text.
Text AboutHelpText();
// "Firmware Downloader Version " and the four numbers of the product version.
Text VersionLine();
Text GetVersionText();
