#include "platform/descriptor_output.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/win32_errors_windows.h"

namespace platform {
namespace {

// A full pipe is looked at again this often: Windows cannot wait for room in a pipe.
constexpr DWORD kFullPipeRetryMs = 20;

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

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

// A pipe in non-blocking mode (PIPE_NOWAIT) takes what fits and returns at once; it goes back
// to blocking mode when the writer ends. Other handles (a console, a file) are written as
// they are: they keep no writer waiting for a reader.
DescriptorWriter::DescriptorWriter(int fd) : fd_(fd) {
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_PIPE) return;
  DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  restoreBlocking_ = SetNamedPipeHandleState(handle, &mode, nullptr, nullptr) != 0;
}

DescriptorWriter::~DescriptorWriter() {
  if (!restoreBlocking_) return;
  DWORD mode = PIPE_READMODE_BYTE | PIPE_WAIT;
  SetNamedPipeHandleState(HandleOf(fd_), &mode, nullptr, nullptr);
}

long DescriptorWriter::WriteNow(std::string_view bytes, int& err) {
  if (bytes.empty()) return 0;
  const HANDLE handle = HandleOf(fd_);
  if (handle == INVALID_HANDLE_VALUE) {
    err = EBADF;
    return -1;
  }
  DWORD written = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 20));
  if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) {
    err = win::LastErrno();
    return -1;
  }
  return static_cast<long>(written);
}

bool DescriptorWriter::WaitWritable(uint32_t ms) {
  Sleep(std::min<DWORD>(ms, kFullPipeRetryMs));
  return true;
}

}  // namespace platform
