// A port claimed for a whole job on Windows: a named mutex per device path, held across the
// closes and reopens inside the job, so that another instance cannot slip in between. While
// the port is open its exclusive handle guards it as well.
#include <windows.h>

#include <cerrno>

#include "platform/port_claim.h"
#include "platform/port_io_windows.h"
#include "platform/wide_text_windows.h"
#include "platform/win32_errors_windows.h"

namespace platform {
namespace {

std::wstring MutexName(const std::string& path) {
  std::wstring name = L"Local\\Quillmor.download.port.";
  for (wchar_t c : win::Wide(path)) {
    if (c == L'\\') c = L'!';
    name.push_back(c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c);
  }
  return name;
}

}  // namespace

std::string UucpLockFolder() { return kUucpLockFolder; }

std::string UucpLockName(const std::string& node) { return "LCK.." + node.substr(node.find_last_of("\\/") + 1); }

std::unique_ptr<PortClaim> PortClaim::Take(const std::string& path, bool ttysOnly, const std::string& /*lockFolder*/,
                                           ClaimRefusal& refusal) {
  refusal = {};
  // Driver ports are shared on Windows.
  if (ttysOnly) return nullptr;
  win::UniqueHandle mutex(CreateMutexW(nullptr, FALSE, MutexName(path).c_str()));
  if (!mutex.Valid()) {
    refusal.err = win::LastErrno();
    return nullptr;
  }
  const DWORD waited = WaitForSingleObject(mutex.Get(), 0);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    refusal.err = EBUSY;
    return nullptr;
  }
  std::unique_ptr<PortClaim> claim(new PortClaim);
  claim->tty_ = true;
  claim->lockFile_ = win::Utf8(MutexName(path));
  // The descriptor slot carries the mutex handle; nothing else reads it on Windows.
  claim->fd_ = static_cast<int>(reinterpret_cast<intptr_t>(mutex.Release()));
  return claim;
}

PortClaim::~PortClaim() {
  const HANDLE mutex = reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd_));
  if (fd_ != -1 && mutex) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
}

bool PortClaim::Covers(const std::string& path) const { return win::Utf8(MutexName(path)) == lockFile_; }

std::unique_ptr<PortDevice> OpenClaimedDevice(const std::string& path, const PortClaim& /*claim*/, int& err) {
  return OpenDevice(path, Sharing::Exclusive, err);
}

}  // namespace platform
