#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/port_io_linux.h"

namespace platform {

std::unique_ptr<ExclusiveFileLock> ExclusiveFileLock::Acquire(const std::string& path, int& err) {
  constexpr int kFlags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  // A lock needs no write access: a member of a shared folder may lock another's lock file.
  portio::UniqueFd fd(::open(path.c_str(), O_RDWR | kFlags, 0666));
  if (!fd.Valid() && errno == EACCES) fd = portio::UniqueFd(::open(path.c_str(), O_RDONLY | kFlags, 0666));
  if (!fd.Valid()) {
    err = errno;
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    err = S_ISREG(info.st_mode) ? errno : EINVAL;
    return nullptr;
  }
  while (::flock(fd.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      err = errno;
      return nullptr;
    }
  }
  return std::unique_ptr<ExclusiveFileLock>(new ExclusiveFileLock(fd.Release()));
}

ExclusiveFileLock::~ExclusiveFileLock() {
  // Closing the descriptor releases the lock.
  ::close(static_cast<int>(handle_));
}

}  // namespace platform
