#pragma once
// Whether two paths reach one device or file.
#include <string>

namespace platform {

// A key equal for every path that reaches one device or file (a link and its target, two
// nodes of one character device): the device number of a character or block device, else the
// file system's device and inode. Empty when nothing is at `path`.
std::string FileIdentity(const std::string& path);

}  // namespace platform
