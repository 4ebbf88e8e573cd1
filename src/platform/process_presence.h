#pragma once
// Which processes still run and whose folders are whose: a line run clears what the runs of
// its user that ended without cleaning up (killed) left behind.
#include <string>

namespace platform {

long CurrentProcessId();
// False only when no process with that id exists any more.
bool ProcessMayExist(long pid);
// True for a directory at `path` (never a link) owned by the user running this process.
bool DirectoryOwnedByUs(const std::string& path);

}  // namespace platform
