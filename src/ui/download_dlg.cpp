/*
 * Drives the main dialog. The constructor loads the settings and wires the port to them, and
 * OnInitDialog fills the view from the port list and the stored settings. Each On* handler turns
 * one user action into settings changes, view updates or a protocol job. The handlers that pick a
 * port or file, start a job or close the window check RefuseIfBusy first. The remaining
 * ProtocolHost and PortUi methods pass straight through to the view or hand the dialog to the free
 * job functions.
 */
#include "ui/download_dlg.h"

#include <algorithm>

#include "common/clock.h"
#include "discovery/port_directory.h"
#include "protocol/download_protocol.h"
#include "ui/message_channel.h"
#include "ui/port_selection.h"
#include "ui/texts.h"

namespace {

constexpr int kMaxListedPorts = 50;
constexpr int kSpeedSteps = 6;

// True for text containing "COM" that ends in ':', e.g. "COM3:"; only such ports enable the speed
// controls.
bool SerialPortItem(const Text& text) {
  return text.find(u"COM") != Text::npos && !text.empty() && text.back() == u':';
}

}  // namespace

// StallLimitMs returns this for every job not started by the window's Download Now.
uint32_t UnattendedStallLimitMs = kDefaultStallLimitMs;

CDownloadDlg::CDownloadDlg(const Text& settingsFileName, DialogView& view, PortDirectory* directory,
                           CommandLineHook* commandLine)
    : SettingsFileName(settingsFileName), view_(view), commandLine_(commandLine) {
  settings.Load(SettingsFileName);
  NoMessagesCopy = settings.GetNoMessages();
  // The port gets the settings only after they are loaded, so its first reads see stored values.
  port.SetSettings(&settings);
  port.SetUi(this);
  port.SetDirectory(directory);
  BootLoaderRevText.clear();
  FlashIdText.clear();
  FirmwareRevText.clear();
  Busy = 0;
  AbortRequested = 0;
  QuietMode = 0;
  // The first pass runs last, when the settings, port and flags are ready.
  if (commandLine_) commandLine_->RunFirstPass(*this);
}

// Saving here keeps what the handlers changed, such as the port name, speed index and file path.
CDownloadDlg::~CDownloadDlg() { settings.Save(SettingsFileName); }

void CDownloadDlg::OnInitDialog() {
  view_.CreateWindow();
  view_.SetMenuCheck(kMenuNoMessages, settings.GetNoMessages() != 0);
  view_.SetMenuCheck(kMenuXonXoff, settings.GetXonXoff() != 0);

  // Every question repeats the walk; one look at the system serves them all.
  PortDirectoryHold hold(port.Directory);
  // Up to 50 names are taken, stopping at the first empty one. Names already listed, compared
  // without case, are skipped, so the selector holds no duplicates.
  for (int i = 0; i < kMaxListedPorts; ++i) {
    const Text name = port.GetPortName(i);
    if (name.empty()) break;
    bool present = false;
    for (int k = 0; k < view_.ComboCount() && !present; ++k) present = EqualsNoCase(view_.ComboItem(k), name);
    if (!present) view_.ComboAddSorted(name);
  }
  SelectStoredPort();
  // Applying the selection stores it in the settings and enables the speed controls to match it.
  OnPortSelectionChange();

  view_.SetControlText(kIdBootLoaderRev, BootLoaderRevText);
  view_.SetControlText(kIdFirmwareRev, FirmwareRevText);
  view_.SetControlText(kIdFlashId, FlashIdText);
  view_.SetControlText(kIdFilePath, settings.GetFilePath());
  view_.MoveCaretToEnd(kIdFilePath);
  view_.SetSliderRange(0, kSpeedSteps - 1);
  // The range is 0..5, and a stored index outside it is clamped before it is shown.
  view_.SetSliderPos(std::clamp(settings.GetSpeedIndex(), 0, kSpeedSteps - 1));

  if (commandLine_) commandLine_->RunSecondPass(*this);
}

void CDownloadDlg::SelectStoredPort() {
  std::vector<Text> items;
  for (int k = 0; k < view_.ComboCount(); ++k) items.push_back(view_.ComboItem(k));
  const int index = FindStoredPortItem(items, settings.GetPortName());
  // When nothing matches, the stored text stays in the field instead of a list item being
  // selected.
  if (index >= 0) view_.ComboSelect(index);
  else view_.SetControlText(kIdPortCombo, settings.GetPortName());
}

void CDownloadDlg::OnPortSelectionChange() {
  const Text selected = view_.GetControlText(kIdPortCombo);
  // While a job runs the selector goes back to the stored port, so the view and the settings stay
  // in agreement.
  if (RefuseIfBusy()) {
    SelectStoredPort();
    return;
  }
  settings.SetPortName(selected);
  const bool serial = SerialPortItem(selected);
  view_.EnableControl(kIdSpeedSlider, serial);
  view_.EnableControl(kIdSpeedLabel, serial);
}

void CDownloadDlg::OnGetPrinterInformation() {
  if (RefuseIfBusy()) return;
  // An interrupt that aborted the last job must not cut this one's waits short.
  ClearRunAbort();
  GetPrinterInformation();
}

void CDownloadDlg::OnDownloadNow() {
  if (RefuseIfBusy()) return;
  SetStatus(u"");
  ClearRunAbort();
  // The flag is set only around DownloadFirmware, so StallLimitMs returns 0 just for this job.
  downloadFromWindow_ = true;
  DownloadFirmware();
  downloadFromWindow_ = false;
}

void CDownloadDlg::OnAbortDownload() {
  SetStatus(u"");
  // The running job sees this through AbortFlag, which returns this member.
  AbortRequested = 1;
}

bool CDownloadDlg::OnCloseRequest() {
  if (RefuseIfBusy()) return false;
  // The file path is saved to the settings only when closing is allowed.
  settings.SetFilePath(view_.GetControlText(kIdFilePath));
  return true;
}

void CDownloadDlg::OnSpeedSlider(int notificationCode) {
  // What the slider reports while its question is open (its own repeat, a drag the box took
  // over) belongs to the move being asked about: one question for one move of the user.
  if (askingSpeed_) return;
  // The ends (Home and End) are handled too: the thumb moves there, and the stored speed
  // must follow it.
  switch (notificationCode) {
    case 0: case 1: case 2: case 3: case 5: case 6: case 7: break;
    // Any other code, 4 included, changes nothing.
    default: return;
  }
  const int asked = view_.GetSliderPos();
  settings.SetSpeedIndex(asked);
  // Index 3 and above ask unless messages are turned off; No puts the thumb and the stored speed
  // at 2.
  if (asked >= 3 && settings.GetNoMessages() == 0) {
    askingSpeed_ = true;
    const int answer = view_.MessageBox(kHighSpeedQuestion, kWarningCaption, MessageButtons::YesNo);
    askingSpeed_ = false;
    // The thumb goes where the answer says, wherever the ignored reports left it.
    const int kept = answer == kIdYes ? asked : 2;
    view_.SetSliderPos(kept);
    settings.SetSpeedIndex(kept);
  }
  // The status shows the speed text of the stored index, clamped to 0..5.
  const int index = std::clamp(settings.GetSpeedIndex(), 0, kSpeedSteps - 1);
  SetStatus(kSpeedTexts[index]);
}

void CDownloadDlg::OnSysCommand(int id) {
  if (id == kMenuNoMessages) {
    settings.SetNoMessages(settings.GetNoMessages() == 0 ? 1 : 0);
    // NoMessagesCopy is kept in step with the toggled setting.
    NoMessagesCopy = settings.GetNoMessages();
    view_.SetMenuCheck(kMenuNoMessages, settings.GetNoMessages() != 0);
  } else if (id == kMenuXonXoff) {
    settings.SetXonXoff(settings.GetXonXoff() == 0 ? 1 : 0);
    view_.SetMenuCheck(kMenuXonXoff, settings.GetXonXoff() != 0);
  } else if ((id & 0xFFF0) == kMenuAbout) {
    view_.ShowAbout(VersionLine(), AboutHelpText());
  }
}

void CDownloadDlg::OnSelectFile() {
  if (RefuseIfBusy()) return;
  AbortRequested = 0;
  SetStatus(u"");
  const Text& current = settings.GetFilePath();
  const auto slash = current.find_last_of(u"\\/");
  // The folder runs up to and including the last slash or backslash; a path without either is
  // passed whole.
  const Text folder = slash == Text::npos ? current : current.substr(0, slash + 1);
  Text chosen;
  // A cancelled dialog leaves the settings and field as they were, but the status has already been
  // cleared.
  if (!view_.OpenFileDialog(folder, chosen)) return;
  settings.SetFilePath(chosen);
  view_.SetControlText(kIdFilePath, chosen);
  view_.MoveCaretToEnd(kIdFilePath);
  SetStatus(kDownloadFilePrefix + chosen);
}

// Each job is the free function of the same name, given this dialog as its host.
int CDownloadDlg::GetPrinterInformation() { return ::GetPrinterInformation(*this); }
int CDownloadDlg::DownloadFirmware() { return ::DownloadFirmware(*this); }
int CDownloadDlg::VerifyFirmwareRevision(const Text& expected) {
  return ::VerifyFirmwareRevision(*this, expected);
}

bool CDownloadDlg::AskYesNo(const Text& text, const Text& caption) {
  // Any answer but kIdYes counts as No.
  return view_.MessageBox(text, caption, MessageButtons::YesNo) == kIdYes;
}

Text CDownloadDlg::GetControlText(int id) { return view_.GetControlText(id); }
void CDownloadDlg::SetControlText(int id, const Text& text) { view_.SetControlText(id, text); }
void CDownloadDlg::RepaintNow() { view_.RepaintNow(); }
void CDownloadDlg::PumpMessages() { view_.PumpMessages(); }
void CDownloadDlg::DownloadProgress(uint64_t sentBytes, uint64_t totalBytes) {
  view_.DownloadProgress(sentBytes, totalBytes);
}

bool CDownloadDlg::CommConfigDialog(const Text& device, CommConfigBytes& config) {
  return view_.SerialConfigDialog(device, config);
}
