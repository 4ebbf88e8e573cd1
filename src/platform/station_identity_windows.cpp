/*
 * Windows host and user names for the history, read as UTF-16 and returned as UTF-8.
 */
#include "platform/station_identity.h"

#include <windows.h>

#include "platform/wide_text_windows.h"

namespace platform {

std::string HostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) return {};
  // On success, size holds the name's length without the NUL.
  return win::Utf8(std::wstring(name, size));
}

std::string UserName() {
  wchar_t name[257] = {};
  DWORD size = 257;
  if (!GetUserNameW(name, &size) || size == 0) return {};
  // GetUserNameW counts the NUL in size, hence size - 1; 257 holds the longest user name plus its
  // NUL.
  return win::Utf8(std::wstring(name, size - 1));
}

}  // namespace platform
