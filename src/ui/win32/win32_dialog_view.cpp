#include "ui/win32/win32_dialog_view.h"

#include "ui/win32/win32_api.h"

#include <commctrl.h>

#include <cstring>

#include "platform/terminal.h"
#include "ui/download_dlg.h"
#include "ui/texts.h"
#include "ui/win32/about_box.h"
#include "ui/win32/file_dialog.h"
#include "ui/win32/resource_ids.h"
#include "ui/win32/win32_text.h"

static_assert(IDC_PORT_COMBO == kIdPortCombo && IDC_SELECT_FILE == kIdSelectFile &&
              IDC_GET_INFO == kIdGetInfo && IDC_BOOT_LOADER_REV == kIdBootLoaderRev &&
              IDC_FIRMWARE_REV == kIdFirmwareRev && IDC_FLASH_ID == kIdFlashId &&
              IDC_FILE_PATH == kIdFilePath && IDC_DOWNLOAD_NOW == kIdDownloadNow &&
              IDC_STATUS == kIdStatus && IDC_ABORT == kIdAbort &&
              IDC_SPEED_SLIDER == kIdSpeedSlider && IDC_SPEED_LABEL == kIdSpeedLabel);
static_assert(IDOK == kIdOk && IDYES == kIdYes && IDNO == kIdNo);
// The settings keep the serial configuration record byte for byte as Windows lays it out.
static_assert(sizeof(COMMCONFIG) == std::tuple_size_v<CommConfigBytes>);

namespace {

constexpr int kSysCommandMask = 0xFFF0;
constexpr UINT_PTR kSliderSubclassId = 1;

// What the trackbar does while the mouse button is held: a press on the thumb or the track, a
// drag, and the timer that repeats a press on the track.
bool SliderTrackingMessage(UINT message) {
  return message == WM_LBUTTONDOWN || message == WM_MOUSEMOVE || message == WM_TIMER;
}

}  // namespace

Win32DialogView::Win32DialogView(HINSTANCE instance) : instance_(instance) {}

Win32DialogView::~Win32DialogView() {
  // The dialog object may be gone already; the notifications of the window's end are not its.
  dialog_ = nullptr;
  if (window_) DestroyWindow(window_);
  if (bigIcon_) DestroyIcon(bigIcon_);
  if (smallIcon_) DestroyIcon(smallIcon_);
}

bool Win32DialogView::Create() {
  if (window_) return true;
  window_ = CreateDialogParamW(instance_, MAKEINTRESOURCEW(IDD_DOWNLOAD), nullptr, DialogProc,
                               reinterpret_cast<LPARAM>(this));
  if (!window_) return false;
  SetWindowSubclass(Control(kIdSpeedSlider), SliderProc, kSliderSubclassId, reinterpret_cast<DWORD_PTR>(this));
  return true;
}

HICON Win32DialogView::Icon(int size) const {
  return static_cast<HICON>(
      LoadImageW(instance_, MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

void Win32DialogView::SetIconsFor(UINT dpi) {
  HICON big = Icon(GetSystemMetricsForDpi(SM_CXICON, dpi));
  HICON small = Icon(GetSystemMetricsForDpi(SM_CXSMICON, dpi));
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  if (bigIcon_) DestroyIcon(bigIcon_);
  if (smallIcon_) DestroyIcon(smallIcon_);
  bigIcon_ = big;
  smallIcon_ = small;
}

void Win32DialogView::CreateWindow() {
  hasWindow_ = true;
  if (!window_) return;

  // Without the About item's text no item is added at all.
  if (HMENU menu = GetSystemMenu(window_, FALSE)) {
    wchar_t about[256] = {};
    if (LoadStringW(instance_, IDS_ABOUTBOX, about, 256) > 0 && about[0] != L'\0') {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      AppendMenuW(menu, MF_STRING, kMenuAbout, about);
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      AppendMenuW(menu, MF_STRING, kMenuNoMessages, ToWide(kNoMessagesMenuText).c_str());
      AppendMenuW(menu, MF_STRING, kMenuXonXoff, ToWide(kXonXoffMenuText).c_str());
    }
  }
  SetIconsFor(GetDpiForWindow(window_));
}

void Win32DialogView::RunModal() {
  if (!window_) return;
  ShowWindow(window_, SW_SHOW);
  MSG message;
  while (!ended_) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    if (!IsDialogMessageW(window_, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  ShowWindow(window_, SW_HIDE);
}

void Win32DialogView::EndDialog() {
  ended_ = true;
  // Wakes the loop in RunModal.
  PostMessageW(window_, WM_NULL, 0, 0);
}

INT_PTR CALLBACK Win32DialogView::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
    reinterpret_cast<Win32DialogView*>(lParam)->window_ = window;
    return TRUE;  // the first tab stop gets the focus
  }
  auto* view = reinterpret_cast<Win32DialogView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  return view ? view->Handle(message, wParam, lParam) : FALSE;
}

INT_PTR Win32DialogView::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_SYSCOMMAND: {
      const int id = static_cast<int>(wParam);
      const bool ours = id == kMenuNoMessages || id == kMenuXonXoff || (id & kSysCommandMask) == kMenuAbout;
      if (!ours || !dialog_) return FALSE;
      dialog_->OnSysCommand(id);
      return TRUE;
    }
    case WM_HSCROLL:
      if (dialog_ && reinterpret_cast<HWND>(lParam) == Control(kIdSpeedSlider))
        dialog_->OnSpeedSlider(LOWORD(wParam));
      return FALSE;  // the default handling follows every code
    case WM_CLOSE:
      if (!dialog_ || dialog_->OnCloseRequest()) EndDialog();
      return TRUE;
    case WM_PAINT: {
      if (!IsIconic(window_)) return FALSE;
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window_, &paint);
      RECT client;
      GetClientRect(window_, &client);
      const UINT dpi = GetDpiForWindow(window_);
      const int x = (client.right - client.left - GetSystemMetricsForDpi(SM_CXICON, dpi) + 1) / 2;
      const int y = (client.bottom - client.top - GetSystemMetricsForDpi(SM_CYICON, dpi) + 1) / 2;
      DrawIcon(dc, x, y, bigIcon_);
      EndPaint(window_, &paint);
      return TRUE;
    }
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(bigIcon_);
    case WM_DPICHANGED:
      // On another monitor's scale the dialog manager lays the dialog out again itself (per
      // monitor v2); the icons given with WM_SETICON are ours to size.
      SetIconsFor(LOWORD(wParam));
      return FALSE;
    default:
      return FALSE;
  }
}

void Win32DialogView::OnCommand(int id, int code) {
  if (!dialog_) return;
  if (id == kIdPortCombo) {
    if (code != CBN_SELCHANGE) return;
    // The field takes the chosen item's text only after this notification; the handler
    // reads the field.
    const int selected = static_cast<int>(SendMessageW(Control(kIdPortCombo), CB_GETCURSEL, 0, 0));
    if (selected >= 0) SetWindowTextW(Control(kIdPortCombo), ToWide(ComboItem(selected)).c_str());
    dialog_->OnPortSelectionChange();
    return;
  }
  if (code != BN_CLICKED) return;
  switch (id) {
    case kIdGetInfo: dialog_->OnGetPrinterInformation(); break;
    case kIdSelectFile: dialog_->OnSelectFile(); break;
    case kIdDownloadNow: dialog_->OnDownloadNow(); break;
    case kIdAbort: dialog_->OnAbortDownload(); break;
    case IDOK:
    case IDCANCEL:
      // Enter and Esc end the dialog without keeping the typed file path; not during a
      // download, which would go on with no window to show it or to abort it.
      if (!dialog_->RefuseIfBusy()) EndDialog();
      break;
    default: break;
  }
}

void Win32DialogView::SetControlText(int id, const Text& text) {
  SetDlgItemTextW(window_, id, ToWide(text).c_str());
}

Text Win32DialogView::GetControlText(int id) const { return WindowText(Control(id)); }

void Win32DialogView::EnableControl(int id, bool enabled) {
  if (HWND control = Control(id)) EnableWindow(control, enabled ? TRUE : FALSE);
}

void Win32DialogView::MoveCaretToEnd(int id) {
  HWND edit = Control(id);
  if (!edit) return;
  const int length = GetWindowTextLengthW(edit);
  SendMessageW(edit, EM_SETSEL, length, length);
  SendMessageW(edit, EM_SCROLLCARET, 0, 0);
}

void Win32DialogView::ComboAddSorted(const Text& item) {
  SendMessageW(Control(kIdPortCombo), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ToWide(item).c_str()));
}

int Win32DialogView::ComboCount() const {
  const LRESULT count = SendMessageW(Control(kIdPortCombo), CB_GETCOUNT, 0, 0);
  return count > 0 ? static_cast<int>(count) : 0;
}

Text Win32DialogView::ComboItem(int index) const {
  HWND combo = Control(kIdPortCombo);
  const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, index, 0);
  if (length <= 0) return {};
  std::wstring buffer(static_cast<size_t>(length) + 1, L'\0');
  const LRESULT got = SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(buffer.data()));
  buffer.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return FromWide(buffer);
}

void Win32DialogView::ComboSelect(int index) { SendMessageW(Control(kIdPortCombo), CB_SETCURSEL, index, 0); }

void Win32DialogView::SetSliderRange(int low, int high) {
  SendMessageW(Control(kIdSpeedSlider), TBM_SETRANGE, TRUE, MAKELPARAM(low, high));
}

void Win32DialogView::SetSliderPos(int pos) { SendMessageW(Control(kIdSpeedSlider), TBM_SETPOS, TRUE, pos); }

int Win32DialogView::GetSliderPos() const {
  return static_cast<int>(SendMessageW(Control(kIdSpeedSlider), TBM_GETPOS, 0, 0));
}

void Win32DialogView::SetMenuCheck(int itemId, bool checked) {
  if (HMENU menu = window_ ? GetSystemMenu(window_, FALSE) : nullptr)
    CheckMenuItem(menu, itemId, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

LRESULT CALLBACK Win32DialogView::SliderProc(HWND slider, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                             DWORD_PTR data) {
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(slider, SliderProc, id);
    return DefSubclassProc(slider, message, wParam, lParam);
  }
  if (!SliderTrackingMessage(message)) return DefSubclassProc(slider, message, wParam, lParam);
  auto* view = reinterpret_cast<Win32DialogView*>(data);
  const unsigned boxesBefore = view->boxesShown_;
  ++view->sliderMouseMessages_;
  const LRESULT result = DefSubclassProc(slider, message, wParam, lParam);
  --view->sliderMouseMessages_;
  // The trackbar may start its capture and its repeat only after reporting the step that asked.
  if (view->boxesShown_ != boxesBefore) view->EndSliderTracking();
  return result;
}

void Win32DialogView::EndSliderTracking() {
  HWND slider = Control(kIdSpeedSlider);
  if (!slider) return;
  // Its own release reports the end of tracking, which the dialog does not handle.
  SendMessageW(slider, WM_LBUTTONUP, 0, 0);
  if (GetCapture() == slider) ReleaseCapture();
}

int Win32DialogView::MessageBox(const Text& text, const Text& caption, MessageButtons buttons) {
  ++boxesShown_;
  // The box takes the mouse: a press on the trackbar that led here holds it no longer. Its
  // tracking ends once the trackbar is done with the message (SliderProc).
  HWND slider = Control(kIdSpeedSlider);
  if (sliderMouseMessages_ > 0 && slider && GetCapture() == slider) ReleaseCapture();
  if (answerer_) return answerer_(text, caption, buttons);
  const UINT type = buttons == MessageButtons::YesNo ? MB_YESNO : MB_OK;
  return MessageBoxW(Owner(), ToWide(text).c_str(), ToWide(caption).c_str(), type);
}

void Win32DialogView::RepaintNow() {
  if (window_ && IsWindowVisible(window_))
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void Win32DialogView::PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Left for the dialog's own loop, which ends on it.
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (window_ && IsDialogMessageW(window_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (platform::TakeAbortRequest() && abortHandler_) abortHandler_();
}

bool Win32DialogView::OpenFileDialog(const Text& initialFolder, Text& chosenPath) {
  return RunOpenFileDialog(initialFolder, kBootFileFilter, chosenPath);
}

void Win32DialogView::ShowAbout(const Text& versionLine, const Text& helpText) {
  RunAboutBox(instance_, Owner(), versionLine, helpText);
}

bool Win32DialogView::SerialConfigDialog(const Text& device, CommConfigBytes& config) {
  COMMCONFIG record;
  std::memcpy(&record, config.data(), sizeof record);
  if (!CommConfigDialogW(ToWide(device).c_str(), Owner(), &record)) return false;
  std::memcpy(config.data(), &record, sizeof record);
  return true;
}
