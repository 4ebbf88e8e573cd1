#pragma once
// The maker's USB printers as they come and go: the virtual COM port (interface 00 of the
// composite device) and USB printer-class nodes, told by the system's hot-plug events.
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct HotplugDevice {
  std::string node;       // what a run opens: /dev/ttyACM0, /dev/usb/lp0
  std::string sysPath;    // the node's device, as the system names it (stable until removed)
  std::string serial;     // the USB device's serial number, empty when it has none
  std::string usbPath;    // the physical USB port it sits in ("1-1.2"), empty when unknown
};

struct HotplugChange {
  bool added = false;     // false: removed (only sysPath and node are known then)
  HotplugDevice device;
};

class HotplugMonitor {
 public:
  virtual ~HotplugMonitor() = default;
  // Listens for the changes first, then answers what is present already, so that nothing
  // plugged in between is missed. nullptr when the system cannot be watched (`why` says so).
  static std::unique_ptr<HotplugMonitor> Start(std::vector<HotplugDevice>& present, std::string& why);
  // The changes since the last call; never waits.
  virtual std::vector<HotplugChange> Take() = 0;
};

}  // namespace platform
