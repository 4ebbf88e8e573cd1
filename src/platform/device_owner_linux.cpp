/*
 * Fills a DeviceOwner from one stat() of the path. The uid and gid become names through the
 * reentrant passwd and group lookups, and fall back to the bare number. The group's rights come
 * from the mode bits, and membership comes from the effective gid and the supplementary group
 * list.
 */
#include "platform/device_owner.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace platform {
namespace {

std::string UserName(uid_t uid) {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  // A failed lookup, a missing entry or an entry too long for the 4096-byte buffer all give the
  // decimal uid instead, so the result is never empty.
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->pw_name;
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->gr_name;
  return std::to_string(gid);
}

bool ProcessHasGroup(gid_t gid) {
  if (getegid() == gid) return true;
  // getgroups(0, nullptr) only asks for the count. If the second call fails it answers -1 and the
  // loop checks nothing.
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = getgroups(count, groups.data());
  for (int i = 0; i < got; ++i)
    if (groups[static_cast<size_t>(i)] == gid) return true;
  return false;
}

}  // namespace

std::optional<DeviceOwner> DeviceOwnerOf(const std::string& path) {
  struct stat node {};
  if (path.empty() || ::stat(path.c_str(), &node) != 0) return std::nullopt;
  DeviceOwner owner;
  owner.owner = UserName(node.st_uid);
  owner.ownerIsRoot = node.st_uid == 0;
  owner.group = GroupName(node.st_gid);
  owner.groupIsRoot = node.st_gid == 0;
  // Both bits are needed: mode 0660 passes, 0640 does not.
  owner.groupReadWrite = (node.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  owner.inGroup = ProcessHasGroup(node.st_gid);
  return owner;
}

}  // namespace platform
