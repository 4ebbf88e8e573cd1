// umockdev 0.17's preload library corrupts memory in its realpath() wrapper for emulated
// device nodes (Debian 12). Programs under the testbed get this realpath instead: it walks
// the path with lstat() and readlink(), which the preload library redirects correctly.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds an absolute path from resolved components; an empty list gives an empty string, which
// Resolve turns into "/".
std::string Joined(const std::vector<std::string>& parts) {
  std::string path;
  for (const auto& part : parts) path.append(1, '/').append(part);
  return path;
}

// Makes a relative path absolute against the working directory, then resolves it one component at
// a time. "." and empty components are skipped, and ".." drops the last resolved component,
// staying at the root if there is none. Each component is checked with lstat, so a missing one
// fails with lstat's errno. When a component is a link, its target plus the unread rest becomes
// the new path, and the walk restarts. For example, in /a/l/b with l pointing to x, the path
// becomes /a/x/b.
bool Resolve(std::string pending, std::string& out) {
  if (pending.empty()) {
    errno = ENOENT;
    return false;
  }
  if (pending[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof(cwd))) return false;
    pending = std::string(cwd) + "/" + pending;
  }
  std::vector<std::string> parts;
  int hops = 0;
  size_t pos = 0;
  while (pos < pending.size()) {
    const size_t next = pending.find('/', pos);
    const std::string part = pending.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    pos = next == std::string::npos ? pending.size() : next + 1;
    // Popping for ".." is correct here because every earlier component has already been resolved
    // through its links.
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    std::string candidate = Joined(parts);
    candidate.append(1, '/').append(part);
    struct stat st{};
    if (lstat(candidate.c_str(), &st) != 0) return false;
    if (!S_ISLNK(st.st_mode)) {
      parts.push_back(part);
      continue;
    }
    // More than 40 links in one resolution is treated as a loop.
    if (++hops > 40) {
      errno = ELOOP;
      return false;
    }
    char target[PATH_MAX];
    // readlink does not end the text with a NUL, so one byte is kept free and the NUL is added
    // below.
    const ssize_t length = readlink(candidate.c_str(), target, sizeof(target) - 1);
    if (length < 0) return false;
    target[length] = '\0';
    const std::string rest = pos < pending.size() ? pending.substr(pos) : "";
    // A relative target is read from the folder that holds the link, which is what `parts` names
    // at this point.
    pending = target[0] == '/' ? std::string(target) : Joined(parts).append(1, '/').append(target);
    pending.append(1, '/').append(rest);
    parts.clear();
    pos = 0;
  }
  out = Joined(parts);
  if (out.empty()) out.assign(1, '/');
  return true;
}

}  // namespace

// Exported with C linkage so that it takes the place of the C library's realpath for the program.
// A result of PATH_MAX bytes or more is refused because a caller's buffer holds PATH_MAX bytes.
// When no buffer is given, the result is a malloc'd copy that the caller must free.
extern "C" char* realpath(const char* path, char* resolved) {
  if (!path) {
    errno = EINVAL;
    return nullptr;
  }
  std::string out;
  if (!Resolve(path, out)) return nullptr;
  if (out.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  if (resolved) return std::strcpy(resolved, out.c_str());
  return strdup(out.c_str());
}
