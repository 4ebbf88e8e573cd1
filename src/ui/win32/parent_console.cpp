#include "ui/win32/parent_console.h"

#include <cstdio>

#include "ui/win32/win32_api.h"

namespace {

bool Usable(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void UseParentConsole() {
  // Output redirected by the caller already has somewhere to go.
  const bool haveOut = Usable(STD_OUTPUT_HANDLE);
  const bool haveErr = Usable(STD_ERROR_HANDLE);
  if (haveOut && haveErr) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;  // started from Explorer: no console
  if (!haveOut && std::freopen("CONOUT$", "w", stdout)) std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  if (!haveErr && std::freopen("CONOUT$", "w", stderr)) std::setvbuf(stderr, nullptr, _IONBF, 0);
}
