/*
 * Shows the About template modally and fills its help and version controls. RunAboutBox passes
 * both texts to the dialog procedure as the creation parameter; the procedure ends the box on OK
 * or Cancel.
 */
#include "ui/win32/about_box.h"

#include "ui/win32/resource_ids.h"
#include "ui/win32/win32_text.h"

namespace {

struct AboutTexts {
  std::wstring version;
  std::wstring help;
};

INT_PTR CALLBACK AboutProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // lParam points at RunAboutBox's local AboutTexts, still alive because DialogBoxParamW
      // returns only once the box has ended.
      const auto* texts = reinterpret_cast<const AboutTexts*>(lParam);
      SetDlgItemTextW(box, IDC_ABOUT_HELP, texts->help.c_str());
      SetDlgItemTextW(box, IDC_ABOUT_VERSION, texts->version.c_str());
      return TRUE;
    }
    case WM_COMMAND:
      // Esc and the close box arrive as IDCANCEL.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(box, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

void RunAboutBox(HINSTANCE instance, HWND owner, const Text& versionLine, const Text& helpText) {
  // The wide copies live here so that their pointers stay valid through WM_INITDIALOG.
  AboutTexts texts{ToWide(versionLine), ToWide(helpText)};
  DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_ABOUT), owner, AboutProc, reinterpret_cast<LPARAM>(&texts));
}
