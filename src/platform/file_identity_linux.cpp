/*
 * Keys a path through stat, which follows links, so a link and its target match.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

namespace platform {

std::string FileIdentity(const std::string& path) {
  struct stat info {};
  // A dangling link fails stat and gives the empty key.
  if (::stat(path.c_str(), &info) != 0) return {};
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
    return std::string(S_ISCHR(info.st_mode) ? "char " : "block ") + std::to_string(info.st_rdev);
  return "file " + std::to_string(info.st_dev) + " " + std::to_string(info.st_ino);
}

}  // namespace platform
