#include <windows.h>

#include <cerrno>

#include "platform/port_device.h"
#include "platform/port_io_windows.h"
#include "platform/wide_text_windows.h"
#include "platform/win32_errors_windows.h"

namespace platform {
namespace {

bool InDeviceNamespace(const std::string& path) { return path.rfind("\\\\.\\", 0) == 0 || path.rfind("\\\\?\\", 0) == 0; }

}  // namespace

std::unique_ptr<PortDevice> OpenDevice(const std::string& path, Sharing sharing, int& err) {
  const std::wstring name = win::Wide(path);
  // A folder named as a port is refused as a file is: printer commands never go there.
  const DWORD attributes = InDeviceNamespace(path) ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    err = EINVAL;
    return nullptr;
  }
  const DWORD share = sharing == Sharing::Exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
  win::UniqueHandle handle(
      CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
  if (!handle.Valid()) {
    const DWORD error = GetLastError();
    // A port another program holds answers "access denied" on Windows.
    err = error == ERROR_ACCESS_DENIED && InDeviceNamespace(path) ? EBUSY : win::ErrnoFromWin32(error);
    return nullptr;
  }
  if (GetFileType(handle.Get()) == FILE_TYPE_DISK) {
    err = EINVAL;
    return nullptr;
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  const bool serial = GetCommState(handle.Get(), &dcb) != 0;
  return win::MakeHandlePortDevice(std::move(handle), serial);
}

}  // namespace platform
