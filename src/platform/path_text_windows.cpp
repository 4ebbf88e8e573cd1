#include "platform/path_text.h"

namespace platform {

namespace {

// "C:\" or "\": what is left of a path once its separators are gone is no folder name.
bool IsRoot(const std::string& path) {
  return path.size() == 1 || (path.size() == 3 && path[1] == ':' && IsPathSeparator(path[2]));
}

}  // namespace

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

std::string JoinPath(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && IsPathSeparator(path.back()) && !IsRoot(path)) path.pop_back();
  return path;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of("\\/")); }

}  // namespace platform
