#pragma once
// Who may open a device node: its owner, its group and what the group is granted, so that a
// refused open can say what would help.
#include <optional>
#include <string>

namespace platform {

struct DeviceOwner {
  std::string owner;            // user name (or the number when it has none)
  bool ownerIsRoot = false;
  std::string group;            // group name (or the number)
  bool groupIsRoot = false;
  bool groupReadWrite = false;  // the group may both read and write the node
  bool inGroup = false;         // this process already has the group
};

// Nothing when the node cannot be examined or the system has no such notion (Windows).
std::optional<DeviceOwner> DeviceOwnerOf(const std::string& path);

}  // namespace platform
