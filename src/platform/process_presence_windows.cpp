#include "platform/process_presence.h"

#include <windows.h>

#include "platform/unique_handle_windows.h"
#include "platform/wide_text_windows.h"

namespace platform {

long CurrentProcessId() { return static_cast<long>(::GetCurrentProcessId()); }

bool ProcessMayExist(long pid) {
  if (pid <= 0) return true;
  const win::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  if (!process.Valid()) return ::GetLastError() != ERROR_INVALID_PARAMETER;
  return ::WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT;
}

// The temporary folder is the user's own on Windows: a directory that is no reparse point is
// taken as ours.
bool DirectoryOwnedByUs(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(win::Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace platform
