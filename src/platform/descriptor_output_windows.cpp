#include "platform/descriptor_output.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <climits>

namespace platform {

bool DescriptorWritable(int fd) {
  if (fd < 0) return false;
  const intptr_t handle = _get_osfhandle(fd);
  if (handle == -1) return false;
  // A console or file opened for reading only refuses a write of nothing.
  DWORD written = 0;
  return WriteFile(reinterpret_cast<HANDLE>(handle), "", 0, &written, nullptr) != 0;
}

bool WriteAllToDescriptor(int fd, std::string_view bytes, int& err) {
  // One event a line with a bare newline, as on Linux: no CR added in text mode.
  _setmode(fd, _O_BINARY);
  while (!bytes.empty()) {
    const unsigned chunk = bytes.size() > INT_MAX ? INT_MAX : static_cast<unsigned>(bytes.size());
    const int n = _write(fd, bytes.data(), chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace platform
