#include "platform/hotplug_monitor.h"

namespace platform {

// Device notifications need a window or a service handle; until then a station on Windows
// watches named ports only.
std::unique_ptr<HotplugMonitor> HotplugMonitor::Start(std::vector<HotplugDevice>& present, std::string& why) {
  present.clear();
  why = "USB hot-plug watching is not available on this system; name the ports with --ports=";
  return nullptr;
}

}  // namespace platform
