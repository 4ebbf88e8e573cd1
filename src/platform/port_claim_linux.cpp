#include "platform/port_claim.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/port_io_linux.h"

namespace platform {
namespace {

using portio::UniqueFd;

// Rounds of "find a stale lock, remove it, create ours" before the flock alone guards.
constexpr int kLockFileRounds = 3;

bool ProcessRuns(long pid) { return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

constexpr long kNoLockFile = -1;
constexpr long kForeignLock = -2;

// The PID in a lock file: ASCII, as "%10d\n" writes it. kNoLockFile: nothing at the path; 0: no
// PID in it; kForeignLock: something other than a regular file. Only a regular file is opened,
// never through a link and never waiting: a FIFO planted there would hold a plain open for ever.
long LockFilePid(const std::string& file) {
  struct stat st {};
  if (lstat(file.c_str(), &st) != 0) return errno == ENOENT ? kNoLockFile : 0;
  if (!S_ISREG(st.st_mode)) return kForeignLock;
  UniqueFd fd(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.Valid()) {
    if (errno == ENOENT) return kNoLockFile;
    return errno == ELOOP || errno == ENXIO ? kForeignLock : 0;
  }
  // The path may have been swapped between the two looks.
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return kForeignLock;
  char text[32] = {};
  const ssize_t length = read(fd.Get(), text, sizeof text - 1);
  if (length <= 0) return 0;
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  return end != text && pid > 0 ? pid : 0;
}

// The process holding a flock on the node (st_dev, st_ino), from /proc/locks:
// "1: FLOCK  ADVISORY  WRITE 1234 00:18:7 0 EOF"; waiters ("1: -> FLOCK ...") are skipped.
long FlockHolder(const struct stat& node) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string id, type, mode, access, device;
    long pid = 0;
    if (!(fields >> id >> type) || type != "FLOCK") continue;
    if (!(fields >> mode >> access >> pid >> device)) continue;
    unsigned major = 0, minor = 0;
    unsigned long inode = 0;
    if (std::sscanf(device.c_str(), "%x:%x:%lu", &major, &minor, &inode) != 3) continue;
    if (major == major(node.st_dev) && minor == minor(node.st_dev) && inode == node.st_ino && pid > 0)
      return pid;
  }
  return 0;
}

std::string RealNode(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// Who holds a node that refused us: its lock file names a running process, else its flock.
long Holder(const std::string& node, const std::string& lockFolder, const struct stat& st) {
  const long pid = LockFilePid(lockFolder + "/" + UucpLockName(node));
  if (ProcessRuns(pid)) return pid;
  return FlockHolder(st);
}

// Writes our PID into a fresh file beside the lock and links it into place, so that no reader
// ever sees a lock file without its PID and two takers never both win.
enum class LockOutcome { Taken, Held, Unwritable };
LockOutcome CreateLockFile(const std::string& file) {
  std::string temp = file + ".XXXXXX";
  UniqueFd fd(mkstemp(temp.data()));
  if (!fd.Valid()) return LockOutcome::Unwritable;
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(getpid()));
  const bool written = fchmod(fd.Get(), 0644) == 0 &&
                       write(fd.Get(), text, static_cast<size_t>(length)) == length;
  fd.Reset();
  const int linked = written ? link(temp.c_str(), file.c_str()) : -1;
  const int linkErr = errno;
  unlink(temp.c_str());
  if (linked == 0) return LockOutcome::Taken;
  return written && linkErr == EEXIST ? LockOutcome::Held : LockOutcome::Unwritable;
}

// Takes the UUCP lock file; false (with the holder) when a running process holds it.
bool TakeLockFile(const std::string& file, ClaimRefusal& refusal, bool& owned) {
  owned = false;
  for (int round = 0; round < kLockFileRounds; ++round) {
    const long pid = LockFilePid(file);
    if (pid == kForeignLock) {
      refusal = {EBUSY, 0, file};
      return false;
    }
    if (pid != kNoLockFile) {
      if (ProcessRuns(pid) && pid != getpid()) {
        refusal = {EBUSY, pid, {}};
        return false;
      }
      unlink(file.c_str());  // stale: its process is gone, or it names none
    }
    switch (CreateLockFile(file)) {
      case LockOutcome::Taken:
        owned = true;
        return true;
      case LockOutcome::Unwritable:
        return true;
      case LockOutcome::Held:
        break;  // another taker was quicker: look at its lock
    }
  }
  return true;
}

}  // namespace

std::string UucpLockFolder() {
  const char* folder = std::getenv("QUILLMOR_LOCK_FOLDER");
  return folder && folder[0] == '/' ? folder : kUucpLockFolder;
}

std::string UucpLockName(const std::string& node) {
  std::string name;
  if (node.rfind("/dev/", 0) == 0) {
    name = node.substr(5);
    for (char& c : name) {
      if (c == '/') c = '_';
    }
  } else {
    name = node.substr(node.rfind('/') + 1);
  }
  return "LCK.." + name;
}

std::unique_ptr<PortClaim> PortClaim::Take(const std::string& path, bool ttysOnly,
                                           const std::string& lockFolder, ClaimRefusal& refusal) {
  refusal = {};
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    refusal.err = errno;
    return nullptr;
  }
  // Sockets and files are no ports to claim; the device open refuses files itself.
  if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode)) return nullptr;
  if (!OwnerMayServeAsPort(st.st_mode, st.st_uid)) {
    refusal.err = EPERM;
    return nullptr;
  }
  const std::string node = RealNode(path);

  UniqueFd fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) {
    refusal.err = errno;
    // Busy: TIOCEXCL of a holder that is not root, or a node that admits one open at a time.
    if (refusal.err == EBUSY) refusal.holderPid = Holder(node, lockFolder, st);
    return nullptr;
  }
  // The path may have been swapped between the two looks.
  if (fstat(fd.Get(), &st) != 0 || !OwnerMayServeAsPort(st.st_mode, st.st_uid)) {
    refusal.err = EPERM;
    return nullptr;
  }
  termios probe{};
  const bool tty = S_ISCHR(st.st_mode) && tcgetattr(fd.Get(), &probe) == 0;
  if (ttysOnly && !tty) return nullptr;

  if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    refusal.err = errno == EWOULDBLOCK ? EBUSY : errno;
    if (refusal.err == EBUSY) refusal.holderPid = Holder(node, lockFolder, st);
    return nullptr;
  }
  std::unique_ptr<PortClaim> claim(new PortClaim);
  claim->tty_ = tty;
  if (tty) {
    const std::string file = lockFolder + "/" + UucpLockName(node);
    bool owned = false;
    if (!TakeLockFile(file, refusal, owned)) return nullptr;
    if (owned) claim->lockFile_ = file;
  }
  claim->fd_ = fd.Release();
  return claim;
}

PortClaim::~PortClaim() {
  if (!lockFile_.empty() && LockFilePid(lockFile_) == getpid()) unlink(lockFile_.c_str());
  UniqueFd closing(fd_);
}

bool PortClaim::Covers(const std::string& path) const {
  struct stat mine {}, theirs {};
  if (fd_ < 0 || fstat(fd_, &mine) != 0 || stat(path.c_str(), &theirs) != 0) return false;
  if (S_ISCHR(mine.st_mode)) return S_ISCHR(theirs.st_mode) && mine.st_rdev == theirs.st_rdev;
  return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

}  // namespace platform
