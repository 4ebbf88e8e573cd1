/*
 * Linux checks for whether a process id is still in use and whether a directory belongs to the
 * effective user, done with kill signal 0 and lstat.
 */
#include "platform/process_presence.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

long CurrentProcessId() { return static_cast<long>(::getpid()); }

bool ProcessMayExist(long pid) {
  // Ids of zero or below would make kill address a process group or every process, so they are
  // reported as possibly alive.
  if (pid <= 0) return true;
  // EPERM: it exists, under another user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

bool DirectoryOwnedByUs(const std::string& path) {
  struct stat info {};
  // lstat does not follow a final symlink, so a link to a directory fails S_ISDIR.
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

}  // namespace platform
