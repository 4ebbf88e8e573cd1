#pragma once
// A lock between processes on a file beside the one it guards, held across a load, a change
// and a save, so that two writers never lose each other's change.
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class ExclusiveFileLock {
 public:
  // Opens (creating when missing, never through a link, never a FIFO or device) the lock file
  // at `path` and waits until the lock is ours. nullptr with the errno in `err` on failure.
  static std::unique_ptr<ExclusiveFileLock> Acquire(const std::string& path, int& err);
  ~ExclusiveFileLock();  // releases the lock; the file stays for the next holder
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

 private:
  explicit ExclusiveFileLock(intptr_t handle) : handle_(handle) {}
  intptr_t handle_;
};

}  // namespace platform
