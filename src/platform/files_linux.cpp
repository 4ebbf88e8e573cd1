#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace platform {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// A temporary is "<name>.tmp-XXXXXX", six letters or digits: a marker no copy a person makes
// ("SettingsDownload.backup") is likely to carry, since leftovers are removed by name.
constexpr char kTempMarker[] = ".tmp-";
constexpr size_t kTempMarkerLength = sizeof kTempMarker - 1;
constexpr size_t kTempSuffixLength = 6;
constexpr char kTempAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// EEXIST on every try means something is badly wrong with the folder, not bad luck.
constexpr int kTempAttempts = 100;

bool IsAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool IsTemporaryOf(const std::string& entry, const std::string& base) {
  const size_t prefix = base.size() + kTempMarkerLength;
  if (entry.size() != prefix + kTempSuffixLength) return false;
  if (entry.compare(0, base.size(), base) != 0 || entry.compare(base.size(), kTempMarkerLength, kTempMarker) != 0)
    return false;
  for (size_t i = prefix; i < entry.size(); ++i)
    if (!IsAlnum(entry[i])) return false;
  return true;
}

std::string TemporaryNameFor(const std::string& base) {
  // Seeded afresh each time: processes forked from one parent must not share a sequence.
  std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kTempAlphabet - 2);
  std::string name = base + kTempMarker;
  for (size_t i = 0; i < kTempSuffixLength; ++i) name.push_back(kTempAlphabet[pick(generator)]);
  return name;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Kind of what lies at the path itself (a link is not followed): Ok for a regular file.
FileResult ClassifyEntry(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISLNK(st.st_mode)) return {FileResult::SymbolicLink, 0};
  if (S_ISDIR(st.st_mode)) return FileResult::Failed(EISDIR);
  return {FileResult::NotRegular, 0};
}

// A save holds an exclusive lock on its temporary until the rename, so a temporary nobody
// holds is one a killed save left behind. Only regular files are opened, never through a link.
void RemoveStaleTemporaries(int dirFd, const std::string& base) {
  const int listFd = ::dup(dirFd);
  if (listFd < 0) return;
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listFd));
  if (!dir) {
    ::close(listFd);
    return;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (!IsTemporaryOf(name, base)) continue;
    struct stat before {};
    if (::fstatat(dirFd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode)) continue;
    Fd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat held {};
    if (!fd.valid() || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a save in progress
    struct stat now {};
    // The name must still be the file we hold: a live save may have renamed it meanwhile.
    if (::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != held.st_ino ||
        now.st_dev != held.st_dev)
      continue;
    ::unlinkat(dirFd, name.c_str(), 0);
  }
}

// Creates and locks a new temporary beside the target; `mode` as for open(2).
FileResult CreateTemporary(int dirFd, const std::string& base, mode_t mode, std::string& name, int& out) {
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    name = TemporaryNameFor(base);
    const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return FileResult::Failed(errno);
    }
    struct stat st {};
    // Between create and lock another save's clean-up may have taken it for stale.
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
      out = fd;
      return {};
    }
    ::close(fd);
  }
  return FileResult::Failed(EEXIST);
}

constexpr mode_t kSharedFileMode = 0664;

bool IsSharedFolder(int dirFd) {
  struct stat st {};
  return ::fstat(dirFd, &st) == 0 && (st.st_mode & S_ISGID) && (st.st_mode & S_IWGRP);
}

}  // namespace

FileResult EnsurePrivateDirectories(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? FileResult{} : FileResult::Failed(ENOTDIR);
  const std::string parent = DirectoryOf(path);
  if (parent != path && parent != "." && parent != "/") {
    if (const FileResult made = EnsurePrivateDirectories(parent); !made) return made;
  }
  if (::mkdir(path.c_str(), 0700) == 0) return {};
  const int err = errno;
  if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return FileResult::Failed(err);
}

FileResult CheckWritableDirectory(const std::string& path) {
  // The effective ids decide, as for the writes that follow.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return FileResult::Failed(errno);
  return {};
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry {};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
    return {};
  return found->pw_dir;
}

std::string MachineDataFolder() {
  // Tests and private rigs put the machine-wide folder elsewhere; only an absolute path counts.
  const char* folder = std::getenv("QUILLMOR_MACHINE_DATA");
  return folder && folder[0] == '/' ? folder : "/var/lib";
}

std::string ProgramDataVariable() {
  const char* folder = std::getenv("PROGRAMDATA");
  return folder ? folder : "";
}

std::string ApplicationDataFolder() {
  const std::string folder = ProgramDataVariable();
  return folder.empty() ? MachineDataFolder() : folder;
}

std::string UserStateFolder() {
  // A relative XDG_STATE_HOME is invalid and ignored, as the base directory rules say.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return state;
  const std::string home = HomeFolder();
  if (home.empty()) return {};
  return home + "/.local/state";
}

std::FILE* OpenFileForReading(const std::string& path, int& err) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    err = EISDIR;
    return nullptr;
  }
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (!file) err = errno;
  return file;
}

FileResult EnsureDirectory(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? FileResult{} : FileResult::Failed(ENOTDIR);
  if (::mkdir(path.c_str(), 0755) == 0) return {};
  const int err = errno;
  if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return FileResult::Failed(err);
}

namespace {

std::string UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry {};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    return found->pw_name;
  return "uid " + std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  group entry {};
  group* found = nullptr;
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->gr_name)
    return found->gr_name;
  return "gid " + std::to_string(gid);
}

// The path with every link resolved; a missing tail is kept as given below the deepest part that
// exists.
std::string ResolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved)) return resolved;
  const std::string parent = DirectoryOf(path);
  if (parent == path || parent == "." || parent == "/") return path;
  const std::string base = ResolvedPath(parent);
  return (base == "/" ? "" : base) + "/" + BaseNameOf(path);
}

}  // namespace

std::string OtherWritersOf(const std::string& path) {
  const uid_t self = ::geteuid();
  std::string at = ResolvedPath(path);
  while (true) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) == 0) {
      if (st.st_uid != 0 && st.st_uid != self) return at + " belongs to " + UserName(st.st_uid);
      // A folder's sticky bit keeps others from replacing entries they do not own.
      // A link's own mode means nothing.
      const bool guarded = S_ISLNK(st.st_mode) || (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX));
      if (!guarded && (st.st_mode & S_IWOTH)) return at + " is writable by everyone";
      if (!guarded && (st.st_mode & S_IWGRP)) return at + " is writable by the group " + GroupName(st.st_gid);
    }
    if (at == "/" || at.empty() || at[0] != '/') return {};
    at = DirectoryOf(at);
  }
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

FileResult CreateEmptyFileIfMissing(const std::string& path) {
  // O_EXCL fails on anything already there (a FIFO too) before opening it.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd.valid()) return errno == EEXIST ? FileResult{} : FileResult::Failed(errno);
  Fd dir(::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid() && IsSharedFolder(dir.get())) ::fchmod(fd.get(), kSharedFileMode);
  return {};
}

FileResult ReadRegularFile(const std::string& path, size_t limit, std::string& bytes) {
  bytes.clear();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return FileResult::Failed(errno);
  if (const FileResult kind = ClassifyEntry(st); !kind) return kind;
  // Non-blocking, so that a FIFO swapped in after the check cannot hold the open.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return errno == ELOOP ? FileResult{FileResult::SymbolicLink, 0} : FileResult::Failed(errno);
  if (::fstat(fd.get(), &st) != 0) return FileResult::Failed(errno);
  if (const FileResult kind = ClassifyEntry(st); !kind) return kind;
  char chunk[8192];
  while (bytes.size() <= limit) {
    const size_t want = std::min(sizeof chunk, limit + 1 - bytes.size());
    const ssize_t n = ::read(fd.get(), chunk, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FileResult::Failed(errno);
    }
    if (n == 0) return {};
    bytes.append(chunk, static_cast<size_t>(n));
  }
  return {FileResult::TooLarge, 0};
}

FileResult ReplaceFileAtomically(const std::string& path, const std::string& bytes) {
  struct stat st {};
  bool keepMode = false;
  if (::lstat(path.c_str(), &st) == 0) {
    const FileResult kind = ClassifyEntry(st);
    // rename() replaces a link planted at `path` itself instead of writing through it.
    if (!kind && kind.kind != FileResult::SymbolicLink) return kind;
    keepMode = static_cast<bool>(kind);
  } else if (errno != ENOENT) {
    return FileResult::Failed(errno);
  }

  Fd dir(::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return FileResult::Failed(errno);
  const std::string base = BaseNameOf(path);
  RemoveStaleTemporaries(dir.get(), base);

  std::string temp;
  int raw = -1;
  // A new file gets what the umask allows; an existing one keeps its mode below, whatever the
  // umask says (a group-writable file stays group-writable).
  const bool shared = IsSharedFolder(dir.get());
  const mode_t mode = shared ? kSharedFileMode : keepMode ? st.st_mode & 07777 : 0666;
  if (const FileResult made = CreateTemporary(dir.get(), base, mode & 0777, temp, raw); !made) return made;
  Fd fd(raw);
  bool ok = (!(shared || keepMode) || ::fchmod(fd.get(), mode) == 0) && WriteAll(fd.get(), bytes) &&
            ::fsync(fd.get()) == 0;
  int err = ok ? 0 : errno;
  // Renamed while still locked, so that no clean-up takes it for stale first.
  if (ok && ::renameat(dir.get(), temp.c_str(), dir.get(), base.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return FileResult::Failed(err);
  }
  ::fsync(dir.get());
  return {};
}

}  // namespace platform
