/*
 * Keys a path by opening it with no access rights: a disk file gives its volume serial and 64-bit
 * file index, anything else its upper-cased name.
 */
#include "platform/file_identity.h"

#include <windows.h>

#include "platform/unique_handle_windows.h"
#include "platform/wide_text_windows.h"

namespace platform {

using win::UniqueHandle;
using win::Wide;

std::string FileIdentity(const std::string& path) {
  // Devices (\\.\COM7) have no file index: their name, case folded, is what identifies them.
  const UniqueHandle file(::CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  // Only disk files have a stable index; pipes, devices and failed opens fall through to the name.
  if (file.Valid() && ::GetFileType(file.Get()) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file.Get(), &info))
    return "file " + std::to_string(info.dwVolumeSerialNumber) + " " +
           std::to_string((static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
  // Only ASCII letters are folded, so \\.\com7 and \\.\COM7 give one key.
  std::string folded = path;
  for (char& c : folded)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return "name " + folded;
}

}  // namespace platform
