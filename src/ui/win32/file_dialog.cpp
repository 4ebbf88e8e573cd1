/*
 * Wraps the system's open-file dialog: converts the bar-separated filter to the API's
 * NUL-separated form, starts in the given folder and returns the chosen path.
 */
#include "ui/win32/file_dialog.h"

#include "ui/win32/win32_api.h"

#include <commdlg.h>

#include <vector>

#include "ui/win32/win32_text.h"

namespace {

// Room for a long path (\\?\ paths go up to 32767 units).
constexpr size_t kPathCapacity = 32768;

}  // namespace

Text ApiFileFilter(const Text& barSeparated) {
  Text filter = barSeparated;
  // For example "Boot|*.bot||" becomes "Boot", NUL, "*.bot", NUL, NUL, which is the double NUL
  // that ends the API's list.
  for (auto& c : filter)
    if (c == u'|') c = u'\0';
  return filter;
}

bool RunOpenFileDialog(const Text& initialFolder, const Text& filter, Text& chosenPath) {
  const std::wstring apiFilter = ToWide(ApiFileFilter(filter));
  const std::wstring folder = ToWide(initialFolder);
  // Filled with NULs so the dialog opens with no file name; the chosen path is written here, up to
  // nMaxFile units.
  std::vector<wchar_t> path(kPathCapacity, L'\0');

  OPENFILENAMEW request = {};
  request.lStructSize = sizeof request;
  request.hwndOwner = nullptr;
  request.lpstrFilter = apiFilter.c_str();
  request.nFilterIndex = 1;
  request.lpstrFile = path.data();
  request.nMaxFile = static_cast<DWORD>(path.size());
  // An empty folder passes null, leaving the start folder to the system.
  request.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  request.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER | OFN_ENABLESIZING;
  // On cancel or failure chosenPath stays as it was.
  if (!GetOpenFileNameW(&request)) return false;
  chosenPath = FromWide(path.data());
  return true;
}
