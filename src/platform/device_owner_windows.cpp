#include "platform/device_owner.h"

namespace platform {

// Windows grants ports by access lists, not by a group of the node: no hint to make.
std::optional<DeviceOwner> DeviceOwnerOf(const std::string&) { return std::nullopt; }

}  // namespace platform
