// The native dialog under the dialog manager: the controls against the template, the
// system menu, the slider's notifications, the port selector, close requests and the About
// box, driven with real window messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "discovery/fake_port_directory.h"
#include "protocol/protocol_texts.h"
#include "protocol/transfer_plan.h"
#include "ui/download_dlg.h"
#include "ui/texts.h"
#include "ui/win32/win32_api.h"
#include "ui/win32/win32_dialog_view.h"
#include "ui/win32/win32_text.h"

#include <commctrl.h>

namespace {

// One control of the dialog template: id is -1 for the unnamed labels and group boxes, position
// and size are in dialog units, and ControlsMatchTheTemplate compares each row with the child
// window at the same place in the sibling order.
struct ControlRow {
  int id;
  const wchar_t* className;
  const wchar_t* text;
  int x, y, w, h;
  DWORD style;  // the type of a button or label; bits that must be set for the others
  bool border;  // a plain border, which edit controls turn into a sunken client edge
  bool tabStop;
};

// Template 102 in template order, which is also the order of the dialog's child windows.
const ControlRow kTemplate[] = {
    {1000, L"ComboBox", L"", 21, 18, 125, 93, CBS_DROPDOWN | CBS_SORT, false, true},
    {-1, L"Static", L"Boot Loader Rev:", 13, 76, 57, 8, SS_RIGHT, false, false},
    {-1, L"Static", L"Firmware Rev:", 17, 86, 54, 8, SS_RIGHT, false, false},
    {-1, L"Static", L"Flash ID:", 41, 98, 29, 8, SS_RIGHT, false, false},
    {1003, L"Button", L"Select file to Download", 176, 19, 138, 14, BS_PUSHBUTTON, false, true},
    {1004, L"Button", L"Get Printer Information", 15, 58, 134, 13, BS_PUSHBUTTON, false, true},
    {1005, L"Edit", L"", 74, 75, 76, 12, ES_AUTOHSCROLL, true, true},
    {1006, L"Edit", L"", 74, 86, 76, 12, ES_AUTOHSCROLL, true, true},
    {1007, L"Edit", L"", 74, 97, 76, 12, ES_AUTOHSCROLL, true, true},
    {-1, L"Button", L"Printer Information", 7, 45, 151, 71, BS_GROUPBOX, false, false},
    {-1, L"Button", L"Communications Port:", 7, 7, 151, 36, BS_GROUPBOX, false, false},
    {-1, L"Button", L"Firmware Download", 165, 7, 158, 109, BS_GROUPBOX, false, false},
    {1009, L"Edit", L"", 175, 44, 138, 12, ES_AUTOHSCROLL, true, true},
    {-1, L"Static", L"Firmware Download File:", 176, 35, 81, 8, SS_LEFT, false, false},
    {1010, L"Button", L"Download Now", 175, 62, 138, 29, BS_PUSHBUTTON, false, true},
    // Its frame is the raised modal-frame edge, checked below.
    // Taller than the 24 units first drawn up: the longest status texts take six lines.
    {1011, L"Edit", L"", 7, 123, 316, 56, ES_MULTILINE | ES_READONLY | ES_CENTER, true, true},
    {1012, L"Button", L"Abort Download", 175, 94, 138, 15, BS_PUSHBUTTON, false, true},
    {1013, L"msctls_trackbar32", L"", 91, 30, 54, 10, TBS_HORZ | TBS_AUTOTICKS, false, true},
    {1014, L"Static", L"Serial Performance:", 21, 32, 67, 9, SS_LEFT, false, false},
};

// The class name, cut to 63 characters by the 64-character buffer; the buffer starts zeroed, so a
// failed call gives an empty string.
std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// The dialog manager converts a control's position and size one by one.
RECT DialogRect(HWND dialog, int x, int y, int w, int h) {
  // MapDialogRect converts each field separately, so width and height ride in right and bottom and
  // are added back to the converted origin afterwards: {21, 18, 125, 93} gives right = map(21) +
  // map(125), not map(146).
  RECT units = {x, y, w, h};
  MapDialogRect(dialog, &units);
  return {units.left, units.top, units.left + units.right, units.top + units.bottom};
}

// The control's screen rectangle moved into the dialog's client coordinates; the RECT is treated
// as two POINTs, and a null source window means screen coordinates.
RECT ClientRectOf(HWND dialog, HWND control) {
  RECT rect;
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// The DPI the run set up for this test's prefix (FWDL_EXPECT_DPI), 96 unless told.
UINT ExpectedDpi() {
  // An unset or empty variable gives 96; a non-numeric one gives 0 through atoi.
  const char* dpi = std::getenv("FWDL_EXPECT_DPI");
  return dpi && *dpi ? static_cast<UINT>(std::atoi(dpi)) : 96;
}

// All four edges in one string, so a single EXPECT_EQ failure shows the whole rectangle.
std::string Describe(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " - " + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// One system menu entry as LastMenuItems reads it: id, separator and check state, and its text.
struct MenuItem {
  UINT id;
  bool separator;
  bool checked;
  std::wstring text;
};

// Reads the last `count` items by position and returns them in menu order, so index 0 is the
// count-th item from the end. Text is read into a 128-character buffer whose size is given in cch.
std::vector<MenuItem> LastMenuItems(HMENU menu, int count) {
  std::vector<MenuItem> items;
  const int total = GetMenuItemCount(menu);
  for (int i = total - count; i < total; ++i) {
    wchar_t text[128] = {};
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 128;
    GetMenuItemInfoW(menu, i, TRUE, &info);
    items.push_back({info.wID, (info.fType & MFT_SEPARATOR) != 0, (info.fState & MFS_CHECKED) != 0, text});
  }
  return items;
}

// Where artefacts of the window tests go: FWDL_TEST_ARTIFACTS, else the working folder.
std::string ArtefactPath(const std::string& name) {
  // The folder and the name are joined with a backslash; with no folder the name stays relative to
  // the working folder.
  const char* folder = std::getenv("FWDL_TEST_ARTIFACTS");
  return (folder && *folder ? std::string(folder) + "\\" : std::string()) + name;
}

// Saves what the window shows as a 24-bit BMP.
bool SaveScreenshot(HWND window, const std::string& path) {
  RECT rect;
  GetWindowRect(window, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A positive height makes a bottom-up DIB, which is the row order a BMP file stores, so the bits
  // can be written out as they are.
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // The DIB section hands back `bits`, a direct pointer to the pixels that BitBlt fills.
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // From the screen, as the user sees it (Wine's PrintWindow leaves the children out).
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  // GDI may batch the BitBlt; flushing makes sure the pixels are in `bits` before they are written
  // out.
  GdiFlush();
  // Each BMP row is padded to a multiple of 4 bytes: a width of 101 gives 303 bytes, and (303 + 3)
  // & ~3 = 304.
  const DWORD stride = ((static_cast<DWORD>(width) * 3 + 3) & ~3u);
  const DWORD imageSize = stride * static_cast<DWORD>(height);
  BITMAPFILEHEADER file = {};
  // The BMP file signature "BM", read as a little-endian WORD.
  file.bfType = 0x4D42;
  // The pixels follow the two headers directly; a 24-bit image has no color table.
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + imageSize;
  info.bmiHeader.biSizeImage = imageSize;
  bool saved = false;
  // If the file cannot be opened, the result stays false, and the GDI objects below are still
  // released.
  if (FILE* out = std::fopen(path.c_str(), "wb")) {
    saved = std::fwrite(&file, sizeof file, 1, out) == 1 && std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
            std::fwrite(bits, imageSize, 1, out) == 1;
    // The fclose result counts too, since a failed final flush means the file is incomplete.
    saved = std::fclose(out) == 0 && saved;
  }
  // The bitmap is selected out before it is deleted, because GDI will not delete a bitmap that is
  // still selected into a DC.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return saved;
}

// A PROGRAMDATA of the test's own for the settings file, removed afterwards.
class ScopedProgramFolder {
 public:
  // Each instance gets a new, empty folder named from the process id and a counter, so settings
  // one test saves are never seen by the next.
  ScopedProgramFolder() {
    static int count = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("fwdl-win32-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count));
    std::filesystem::create_directories(path_);
    _wputenv_s(L"PROGRAMDATA", path_.wstring().c_str());
  }
  // Setting PROGRAMDATA to an empty value through the CRT removes the variable. The error_code
  // overload keeps remove_all from throwing out of the destructor.
  ~ScopedProgramFolder() {
    _wputenv_s(L"PROGRAMDATA", L"");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the same folder a second time and clear PROGRAMDATA while the first
  // instance is still alive.
  ScopedProgramFolder(const ScopedProgramFolder&) = delete;
  ScopedProgramFolder& operator=(const ScopedProgramFolder&) = delete;

 private:
  std::filesystem::path path_;
};

// SetUp builds the view, but only Open builds the dialog, so a test can save settings or change
// the spooler list first. programData is declared first, so it is built before the others and
// removed last.
class Win32Window : public ::testing::Test {
 protected:
  // ICC_BAR_CLASSES registers the trackbar class. The spooler list holds FILE: and a lower-case
  // duplicate of COM1: so that the port selector's filtering can be tested. The answerer stands in
  // for message boxes: it runs whileBoxOpen, records the text, and answers Yes/No questions with
  // `answer` and every other box with OK.
  void SetUp() override {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    directory.spooler = {u"LPT1:", u"COM1:", u"FILE:", u"USB001", u"com1:"};
    view = std::make_unique<Win32DialogView>(GetModuleHandleW(nullptr));
    view->SetMessageBoxAnswerer([this](const Text& text, const Text& caption, MessageButtons buttons) {
      if (whileBoxOpen) whileBoxOpen();
      boxes.push_back(text);
      (void)caption;
      return buttons == MessageButtons::YesNo ? answer : kIdOk;
    });
  }
  // The view is attached to the dialog before its window is created, and OnInitDialog runs only
  // once the window exists.
  void Open() {
    dialog = std::make_unique<CDownloadDlg>(kSettingsFileName, *view, &directory, nullptr);
    view->Attach(*dialog);
    ASSERT_TRUE(view->Create());
    dialog->OnInitDialog();
    window = view->Window();
  }
  // The dialog is given a reference to *view, so it is destroyed before the view.
  void TearDown() override {
    dialog.reset();
    view.reset();
  }
  HWND Item(int id) const { return GetDlgItem(window, id); }
  Text Status() const { return WindowText(Item(kIdStatus)); }
  // TBM_SETPOS only moves the thumb; the dialog reacts to the WM_HSCROLL notification, which is
  // sent here with the code and position a trackbar would send.
  void SlideTo(int pos, int code) {
    SendMessageW(Item(kIdSpeedSlider), TBM_SETPOS, TRUE, pos);
    SendMessageW(window, WM_HSCROLL, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(Item(kIdSpeedSlider)));
  }
  // CB_SETCURSEL sends no CBN_SELCHANGE, so the notification is sent by hand, as a user's choice
  // would send it.
  void ChooseItem(int index) {
    SendMessageW(Item(kIdPortCombo), CB_SETCURSEL, index, 0);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(kIdPortCombo, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(Item(kIdPortCombo)));
  }

  ScopedProgramFolder programData;
  FakePortDirectory directory;
  std::unique_ptr<Win32DialogView> view;
  std::unique_ptr<CDownloadDlg> dialog;
  HWND window = nullptr;
  std::vector<Text> boxes;
  // Questions are answered No unless a test says otherwise.
  int answer = kIdNo;
  // Cleared after each use so that later boxes do nothing extra.
  std::function<void()> whileBoxOpen;  // what a box's own message loop dispatches before it is answered
};

TEST_F(Win32Window, ControlsMatchTheTemplate) {
  Open();
  wchar_t caption[64] = {};
  GetWindowTextW(window, caption, 64);
  EXPECT_STREQ(caption, L"Downloader");
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  const LONG exStyle = GetWindowLongW(window, GWL_EXSTYLE);
  // Masks check that these bits are set without forbidding other bits.
  EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME), WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
  EXPECT_EQ(exStyle & (WS_EX_APPWINDOW | WS_EX_CLIENTEDGE), WS_EX_APPWINDOW | WS_EX_CLIENTEDGE);
  RECT client;
  GetClientRect(window, &client);
  // The client area must match the template's 330 x 186 dialog units as converted for this window.
  const RECT wanted = DialogRect(window, 0, 0, 330, 186);
  EXPECT_EQ(client.right, wanted.right);
  EXPECT_EQ(client.bottom, wanted.bottom);
  // The template has no OK or Cancel button.
  EXPECT_EQ(GetDlgItem(window, IDOK), nullptr);
  EXPECT_EQ(GetDlgItem(window, IDCANCEL), nullptr);
  // Per-monitor aware, the dialog manager lays the template out at the monitor's DPI: the
  // template's 8-point font in that many pixels, every dialog unit measured with it.
  const UINT dpi = ExpectedDpi();
  EXPECT_EQ(GetDpiForWindow(window), dpi);
  LOGFONTW font = {};
  ASSERT_NE(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof font, &font), 0);
  // A negative height asks for that character height in pixels: at 144 DPI, MulDiv(8, 144, 72) =
  // 16, so -16; at 96 DPI, MulDiv rounds 10.67 up to -11.
  EXPECT_EQ(font.lfHeight, -MulDiv(8, static_cast<int>(dpi), 72));
  EXPECT_GE(client.right, MulDiv(330, static_cast<int>(dpi), 96)) << "narrower than the template at this DPI";

  // The children are walked from the first in sibling order, which kTemplate follows row by row.
  HWND child = GetWindow(window, GW_CHILD);
  for (const ControlRow& row : kTemplate) {
    SCOPED_TRACE(testing::Message() << "control " << row.id << " \"" << ToUtf8(FromWide(row.text)) << "\"");
    ASSERT_NE(child, nullptr);
    // Only the low 16 bits are compared, so -1 in the table matches the 0xFFFF id that an unnamed
    // control reports.
    EXPECT_EQ(static_cast<WORD>(GetDlgCtrlID(child)), static_cast<WORD>(row.id));
    EXPECT_EQ(ClassOf(child), row.className);
    // The port combo's text comes from the chosen port, not from the template.
    if (row.id != kIdPortCombo) {
      EXPECT_EQ(WindowText(child), FromWide(row.text));
    }
    const DWORD childStyle = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
    // Buttons and labels have a type (no default push button among them); the others bits.
    const std::wstring kind = row.className;
    // For a Button or Static, the type bits must equal the row's style exactly (a BS_DEFPUSHBUTTON
    // fails a BS_PUSHBUTTON row). For other classes, the mask is the row's own style, so only
    // those bits must be set.
    const DWORD typeMask = kind == L"Button" ? BS_TYPEMASK : kind == L"Static" ? SS_TYPEMASK : row.style;
    EXPECT_EQ(childStyle & typeMask, row.style);
    EXPECT_EQ((childStyle & WS_TABSTOP) != 0, row.tabStop);
    const DWORD childExStyle = static_cast<DWORD>(GetWindowLongW(child, GWL_EXSTYLE));
    // Any of a plain border, a client edge or a modal-frame edge counts as framed.
    const bool framed = (childStyle & WS_BORDER) || (childExStyle & (WS_EX_CLIENTEDGE | WS_EX_DLGMODALFRAME));
    EXPECT_EQ(framed, row.border);

    const RECT expected = DialogRect(window, row.x, row.y, row.w, row.h);
    const RECT actual = ClientRectOf(window, child);
    if (row.id == kIdPortCombo) {
      // A drop-down combo box's template height is that of its dropped list, which each
      // system measures its own way; the field keeps the template's place and width.
      EXPECT_EQ(actual.left, expected.left);
      EXPECT_EQ(actual.top, expected.top);
      EXPECT_EQ(actual.right, expected.right);
    } else {
      EXPECT_EQ(Describe(actual), Describe(expected));
    }
    // Any child left over after the last row fails the check that follows the loop.
    child = GetWindow(child, GW_HWNDNEXT);
  }
  EXPECT_EQ(child, nullptr) << "no control beyond the template's";
  // The status box, at index 15, is the one with the raised modal-frame edge.
  EXPECT_NE(GetWindowLongW(Item(kIdStatus), GWL_EXSTYLE) & WS_EX_DLGMODALFRAME, 0);
}

// The width of an icon's image, in pixels.
int IconWidth(HICON icon) {
  // GetIconInfo makes copies of the icon's bitmaps, which the caller must delete. A monochrome
  // icon has only a mask, whose width is still the icon's. A null icon or a failed call gives 0.
  ICONINFO info = {};
  if (!icon || !GetIconInfo(icon, &info)) return 0;
  BITMAP bitmap = {};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return bitmap.bmWidth;
}

// The window's icons come in the sizes of the monitor's scale, and again after a move to a
// monitor of another.
TEST_F(Win32Window, TheIconsFollowTheMonitorsScale) {
  Open();
  const auto iconWidths = [this] {
    return std::make_pair(IconWidth(reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_BIG, 0))),
                          IconWidth(reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL, 0))));
  };
  const UINT dpi = ExpectedDpi();
  EXPECT_EQ(iconWidths(), std::make_pair(GetSystemMetricsForDpi(SM_CXICON, dpi), GetSystemMetricsForDpi(SM_CXSMICON, dpi)));
  // Switches 96 to 144 and any other DPI to 96, so the DPI always changes.
  const UINT other = dpi == 96 ? 144 : 96;
  RECT suggested;
  GetWindowRect(window, &suggested);
  // The current window rectangle is passed as the suggested one, so only the DPI changes, not the
  // place.
  SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(other, other), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(iconWidths(), std::make_pair(GetSystemMetricsForDpi(SM_CXICON, other), GetSystemMetricsForDpi(SM_CXSMICON, other)));
}

TEST_F(Win32Window, SystemMenuItemsAndTheirCheckMarks) {
  {
    // Written before Open so that the dialog starts from these values.
    SettingsStore stored;
    stored.SetNoMessages(2);  // any non-zero value counts as on
    stored.SetXonXoff(0);
    stored.Save(kSettingsFileName);
  }
  Open();
  HMENU menu = GetSystemMenu(window, FALSE);
  const std::vector<MenuItem> items = LastMenuItems(menu, 5);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_TRUE(items[0].separator);
  // The About command is 0x0010, below the 0xF000 range of the system's own commands.
  EXPECT_EQ(items[1].id, 0x0010u);
  EXPECT_EQ(items[1].text, L"&About Download...");
  EXPECT_TRUE(items[2].separator);
  EXPECT_EQ(items[3].id, 101u);
  EXPECT_EQ(items[3].text, L"No Messages");
  EXPECT_TRUE(items[3].checked);
  EXPECT_EQ(items[4].id, 103u);
  EXPECT_EQ(items[4].text, L"XOn/XOff (serial)");
  EXPECT_FALSE(items[4].checked);

  // Each command toggles its setting, and the check mark follows it.
  SendMessageW(window, WM_SYSCOMMAND, 101, 0);
  SendMessageW(window, WM_SYSCOMMAND, 103, 0);
  EXPECT_FALSE(LastMenuItems(menu, 5)[3].checked);
  EXPECT_TRUE(LastMenuItems(menu, 5)[4].checked);
  EXPECT_EQ(dialog->settings.GetNoMessages(), 0);
  EXPECT_EQ(dialog->settings.GetXonXoff(), 1);

  SendMessageW(window, WM_SYSCOMMAND, 103, 0);
  EXPECT_FALSE(LastMenuItems(menu, 5)[4].checked);
  EXPECT_EQ(dialog->settings.GetXonXoff(), 0);
}

TEST_F(Win32Window, SliderNotificationsAskBeforeAHighSpeed) {
  Open();
  struct Row {
    int pos, code, answer;
    int speedIndex;
    const char16_t* status;
    size_t questions;
  };
  const Row rows[] = {
      {1, TB_LINEDOWN, kIdNo, 1, u"Serial Speed: 38400 Baud", 0},
      {4, TB_THUMBTRACK, kIdNo, 2, u"Serial Speed: 57600 Baud", 1},
      {5, TB_PAGEDOWN, kIdYes, 5, u"Serial Speed: 460800 Baud", 1},
      {0, TB_THUMBPOSITION, kIdYes, 5, u"Serial Speed: 460800 Baud", 0},  // not a handled code
  };
  // Worked through the rows: position 1 is taken without a question; 4 asks, and No leaves index
  // 2; 5 with Yes is taken; TB_THUMBPOSITION changes nothing, so index 5 and its status stay.
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "position " << row.pos << ", code " << row.code);
    boxes.clear();
    answer = row.answer;
    SlideTo(row.pos, row.code);
    EXPECT_EQ(boxes.size(), row.questions);
    EXPECT_EQ(dialog->settings.GetSpeedIndex(), row.speedIndex);
    EXPECT_EQ(Status(), Text(row.status));
  }
  // Six speeds, positions 0 to 5.
  EXPECT_EQ(SendMessageW(Item(kIdSpeedSlider), TBM_GETRANGEMAX, 0, 0), 5);
}

// The trackbar's repeat of a press on its track (a timer of its own) firing once.
void RepeatTick(HWND slider) { SendMessageW(slider, WM_TIMER, 1, 0); }

// Packs a client point into a mouse message's lParam.
LPARAM At(POINT p) { return MAKELPARAM(p.x, p.y); }

TEST_F(Win32Window, OnePressOnTheSliderAsksOnceHoweverLongItIsHeld) {
  // With only COM1: listed and stored, the slider is enabled, as
  // PortSelectorIsSortedAndChoosesTheSlider shows it is for a COM port.
  directory.spooler = {u"COM1:"};
  {
    SettingsStore stored;
    stored.SetPortName(u"COM1:");
    stored.Save(kSettingsFileName);
  }
  Open();
  HWND slider = Item(kIdSpeedSlider);
  ASSERT_TRUE(IsWindowEnabled(slider));
  // Shown and topmost, so the real cursor position set below lies over the slider.
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
  RECT channel;
  SendMessageW(slider, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
  // Where the thumb of a position is, once the trackbar has placed it.
  const auto thumbAt = [&](int position) {
    SendMessageW(slider, TBM_SETPOS, TRUE, position);
    UpdateWindow(slider);
    RECT thumb;
    SendMessageW(slider, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    return POINT{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
  };
  const struct {
    const char* name;
    int from;
    bool onThumb;    // else on the track at `trackEnd`
    bool rightEnd;   // where the track is pressed, or where the thumb is dragged to
    int answer;
    int position;
  } rows[] = {
      {"track right of the thumb, No", 2, false, true, kIdNo, 2},
      {"track right of the thumb, Yes", 2, false, true, kIdYes, 3},
      {"track left of the thumb, No", 5, false, false, kIdNo, 2},
      {"thumb dragged to the right end, No", 0, true, true, kIdNo, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const POINT thumb = thumbAt(row.from);
    // The setting is made to agree with the thumb's starting position.
    dialog->settings.SetSpeedIndex(row.from);
    // One pixel inside either end of the channel, on the thumb's row.
    const POINT end = {row.rightEnd ? channel.right - 1 : channel.left + 1, thumb.y};
    // The pointer stays where the user holds it; the trackbar's repeat steps towards it.
    POINT screen = end;
    ClientToScreen(slider, &screen);
    SetCursorPos(screen.x, screen.y);
    boxes.clear();
    answer = row.answer;
    // A box's own message loop dispatches the trackbar's repeat while it is open.
    whileBoxOpen = [slider] { RepeatTick(slider); };

    // Pressing the track starts the trackbar's repeat; pressing the thumb starts a drag, stepped
    // in 4-pixel moves up to the end.
    SendMessageW(slider, WM_LBUTTONDOWN, MK_LBUTTON, At(row.onThumb ? thumb : end));
    if (row.onThumb) {
      for (POINT p = thumb; p.x < end.x; p.x += 4) SendMessageW(slider, WM_MOUSEMOVE, MK_LBUTTON, At(p));
      SendMessageW(slider, WM_MOUSEMOVE, MK_LBUTTON, At(end));
    }
    // The button stays down a while after the box: the repeat fires, the pointer moves.
    for (int tick = 0; tick < 3; ++tick) {
      RepeatTick(slider);
      SendMessageW(slider, WM_MOUSEMOVE, MK_LBUTTON, At(end));
    }
    // The box shown during the press has taken the mouse capture from the slider, so the later
    // repeats and moves no longer move it.
    EXPECT_NE(GetCapture(), slider);
    SendMessageW(slider, WM_LBUTTONUP, 0, At(end));
    whileBoxOpen = nullptr;

    // Whatever the row, one press asks exactly once. From 2 on the right, No stays at 2 and Yes
    // steps to 3; from 5 on the left, No ends at 2; a drag from 0 with No ends at 2.
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(SendMessageW(slider, TBM_GETPOS, 0, 0), row.position);
    EXPECT_EQ(dialog->settings.GetSpeedIndex(), row.position);
    EXPECT_EQ(Status(), Text(kSpeedTexts[row.position]));
  }
}

// The keys' moves, which the Qt window copies (see its slider test).
TEST_F(Win32Window, KeysMoveTheSliderByALineOrAPage) {
  directory.spooler = {u"COM1:"};
  Open();
  HWND slider = Item(kIdSpeedSlider);
  // Page and line size are both 1, so Page Up and Page Down move one position, like the arrows.
  EXPECT_EQ(SendMessageW(slider, TBM_GETPAGESIZE, 0, 0), 1);
  EXPECT_EQ(SendMessageW(slider, TBM_GETLINESIZE, 0, 0), 1);
  const struct {
    const char* name;
    WPARAM key;
    int from, position;
  } rows[] = {
      {"right", VK_RIGHT, 1, 2}, {"left", VK_LEFT, 1, 0},    {"up", VK_UP, 2, 1},
      {"down", VK_DOWN, 1, 2},   {"page up", VK_PRIOR, 2, 1}, {"page down", VK_NEXT, 0, 1},
      {"home", VK_HOME, 2, 0},   {"end, Yes", VK_END, 1, 5},
  };
  // Reaching a high speed asks first; Yes lets End reach 5.
  answer = kIdYes;
  for (const auto& row : rows) {
    SendMessageW(slider, TBM_SETPOS, TRUE, row.from);
    SendMessageW(slider, WM_KEYDOWN, row.key, 0);
    SendMessageW(slider, WM_KEYUP, row.key, 0);
    // Up lowers the position and Down raises it: 2 with Up gives 1, 1 with Down gives 2.
    EXPECT_EQ(SendMessageW(slider, TBM_GETPOS, 0, 0), row.position) << row.name;
    EXPECT_EQ(dialog->settings.GetSpeedIndex(), row.position) << row.name;
  }
}

TEST_F(Win32Window, EveryStatusTextFitsTheStatusBox) {
  Open();
  HWND status = Item(kIdStatus);
  // A path as long as Windows lets a boot file's path be.
  std::u16string path = u"C:\\Users\\technician\\Firmware Releases\\KX7731 Series\\2.18 field update\\";
  while (path.size() + 11 + 4 < MAX_PATH) path += u"KX7731_218_";
  path += u".bot";
  const struct {
    const char* name;
    std::function<void()> show;
  } rows[] = {
      {"progress at 100 %", [&] { dialog->SetStatusVerbatim(ProgressText(100)); }},
      {"busy", [&] {
         // Busy is raised only for the call, so RefuseIfBusy shows its busy text and later rows
         // are unaffected.
         dialog->Busy = 1;
         dialog->RefuseIfBusy();
         dialog->Busy = 0;
       }},
      {"done", [&] { dialog->SetStatusVerbatim(kTextDoneStatusHead + Text(path)); }},
      {"closing the port", [&] { dialog->ShowMessage(kTextClosingPort); }},
      {"unable to communicate", [&] { dialog->ShowMessage(kTextUnableToCommunicate); }},
      {"read error", [&] { dialog->ShowMessage(kTextBootFileReadError); }},
  };
  RECT format;
  // The formatting rectangle is the area the edit control draws text in, smaller than its window.
  SendMessageW(status, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  HDC dc = GetDC(status);
  // The control's font is selected so that DrawTextW and the text metrics measure as the edit
  // control does.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(status, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics;
  GetTextMetricsW(dc, &metrics);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.show();
    const std::wstring shown = ToWide(WindowText(status));
    ASSERT_FALSE(shown.empty());
    RECT needed = {0, 0, format.right - format.left, 0};
    // The width is fixed at the box's width; DT_CALCRECT returns the height needed, and
    // DT_EDITCONTROL wraps as an edit control does.
    DrawTextW(dc, shown.c_str(), -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_CENTER | DT_NOPREFIX);
    EXPECT_LE(needed.bottom, format.bottom - format.top) << "text " << needed.right << "x" << needed.bottom;
    // The box's own wrapping agrees: all its lines are in view.
    const LRESULT lines = SendMessageW(status, EM_GETLINECOUNT, 0, 0);
    EXPECT_LE(lines * metrics.tmHeight, format.bottom - format.top) << lines << " lines";
    // A first visible line other than 0 would mean the box had scrolled its text.
    EXPECT_EQ(SendMessageW(status, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  }
  SelectObject(dc, old);
  ReleaseDC(status, dc);
}

TEST_F(Win32Window, PortSelectorIsSortedAndChoosesTheSlider) {
  {
    SettingsStore stored;
    // The stored name is "USB"; after Open the chosen port is "USB001", the listed port starting
    // with it.
    stored.SetPortName(u"USB");
    stored.Save(kSettingsFileName);
  }
  Open();
  const LRESULT count = SendMessageW(Item(kIdPortCombo), CB_GETCOUNT, 0, 0);
  // Sorted by the combo box's CBS_SORT.
  ASSERT_EQ(count, 3);  // FILE: left out, com1: already there
  EXPECT_EQ(view->ComboItem(0), u"COM1:");
  EXPECT_EQ(view->ComboItem(1), u"LPT1:");
  EXPECT_EQ(view->ComboItem(2), u"USB001");
  EXPECT_EQ(dialog->settings.GetPortName(), u"USB001");
  // The slider is disabled while USB001 is chosen and enabled once COM1: is.
  EXPECT_FALSE(IsWindowEnabled(Item(kIdSpeedSlider)));

  ChooseItem(0);
  EXPECT_EQ(dialog->settings.GetPortName(), u"COM1:");
  EXPECT_TRUE(IsWindowEnabled(Item(kIdSpeedSlider)));
  EXPECT_TRUE(IsWindowEnabled(Item(kIdSpeedLabel)));

  // While busy, a new choice is refused with one box, and both the combo box and the setting go
  // back to COM1:.
  dialog->Busy = 1;
  ChooseItem(1);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(WindowText(Item(kIdPortCombo)), u"COM1:");
  EXPECT_EQ(dialog->settings.GetPortName(), u"COM1:");
  dialog->Busy = 0;
}

TEST_F(Win32Window, CloseKeepsTheTypedPathButNotDuringADownload) {
  Open();
  SetWindowTextW(Item(kIdFilePath), L"C:\\boot\\typed.bot");
  dialog->Busy = 1;
  // Both ways of closing are refused while busy, one box each, and the typed path is not stored.
  SendMessageW(window, WM_CLOSE, 0, 0);
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_FALSE(view->Ended());
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], Text(kBusyText));
  EXPECT_EQ(dialog->settings.GetFilePath(), u"");

  dialog->Busy = 0;
  // Not busy, the close goes through and stores the path typed into the field.
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(view->Ended());
  EXPECT_EQ(dialog->settings.GetFilePath(), u"C:\\boot\\typed.bot");
}

// What the About box showed, read by CloseAboutBox while the box's own modal loop is running
// inside SendMessageW.
struct AboutSeen {
  Text version;
  Text help;
  bool found = false;
};
// Global because a TIMERPROC gets no context pointer.
AboutSeen aboutSeen;

// Fires every 20 ms and does nothing until the box exists; then it stops its timer, reads the
// version (1022) and help (1015) texts, and posts IDOK so the modal loop ends and SendMessageW
// returns.
void CALLBACK CloseAboutBox(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND about = FindWindowW(nullptr, L"About Download");
  if (!about) return;
  KillTimer(nullptr, timer);
  aboutSeen.found = true;
  aboutSeen.version = WindowText(GetDlgItem(about, 1022));
  aboutSeen.help = WindowText(GetDlgItem(about, 1015));
  PostMessageW(about, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

TEST_F(Win32Window, AboutBoxFromTheSystemMenu) {
  Open();
  aboutSeen = {};
  // A thread timer with no window; the About box's modal loop dispatches its WM_TIMER to
  // CloseAboutBox.
  SetTimer(nullptr, 0, 20, CloseAboutBox);
  SendMessageW(window, WM_SYSCOMMAND, 0x0010, 0);
  // Only true if the box opened and the timer found it before SendMessageW returned.
  ASSERT_TRUE(aboutSeen.found);
  EXPECT_EQ(aboutSeen.version, VersionLine());
  EXPECT_EQ(aboutSeen.help, AboutHelpText());
}

TEST_F(Win32Window, Screenshot) {
  // A COM port, so the slider is drawn enabled.
  directory.spooler = {u"COM1:"};
  Open();
  dialog->SetStatus(u"Serial Speed: 19200 Baud");
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  UpdateWindow(window);
  // Paint messages are pumped, every child is redrawn and GDI is flushed, because the screenshot
  // is copied from the screen rather than from the window.
  view->PumpMessages();
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  GdiFlush();
  EXPECT_TRUE(SaveScreenshot(window, ArtefactPath("win32-window.bmp")));
}

}  // namespace
