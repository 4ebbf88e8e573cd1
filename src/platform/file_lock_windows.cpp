/*
 * Holds an exclusive LockFileEx lock over the whole lock file, keeping the handle as an intptr_t
 * until the destructor closes it.
 */
#include "platform/file_lock.h"

#include <windows.h>

#include <cerrno>

#include "platform/wide_text_windows.h"
#include "platform/win32_errors_windows.h"

namespace platform {

std::unique_ptr<ExclusiveFileLock> ExclusiveFileLock::Acquire(const std::string& path, int& err) {
  // The reparse-point flag opens a link itself, not its target; read access is enough to lock.
  HANDLE file = ::CreateFileW(win::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    err = win::ErrnoFromWin32(::GetLastError());
    return nullptr;
  }
  OVERLAPPED whole{};
  // Without LOCKFILE_FAIL_IMMEDIATELY the call waits; a pipe or device is refused with EINVAL.
  if (::GetFileType(file) != FILE_TYPE_DISK || !::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    err = ::GetFileType(file) != FILE_TYPE_DISK ? EINVAL : win::ErrnoFromWin32(::GetLastError());
    ::CloseHandle(file);
    return nullptr;
  }
  return std::unique_ptr<ExclusiveFileLock>(new ExclusiveFileLock(reinterpret_cast<intptr_t>(file)));
}

ExclusiveFileLock::~ExclusiveFileLock() {
  // Closing the handle releases the lock.
  ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace platform
