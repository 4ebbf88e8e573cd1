/*
 * Linux spelling of the path helpers: '/' is the only separator, so a lone "/" stays whole.
 */
#include "platform/path_text.h"

namespace platform {

bool IsPathSeparator(char c) { return c == '/'; }

std::string JoinPath(const std::string& folder, const std::string& name) { return folder + "/" + name; }

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// With no '/' at all, find_last_of gives npos and substr(0, npos) answers the whole path.
std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

}  // namespace platform
