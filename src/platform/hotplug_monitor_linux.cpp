/*
 * Watches udev for tty and usbmisc nodes and keeps those that are the maker's printers. Start
 * enables the netlink monitor before enumerating what is present, so a device plugged in between
 * shows up in one list or the other. Take drains queued events without waiting. An add passes
 * through PrinterOf and carries full details. A remove is reported for every tty or usbmisc node
 * with only its node and sysPath, so callers match removals against what they were told before.
 */
#include "platform/hotplug_monitor.h"

#include <libudev.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <optional>

namespace platform {
namespace {

// The maker's composite printer and the interface that carries its virtual COM port.
constexpr char kMakerVendorId[] = "3a7f";
constexpr char kMakerProductId[] = "2000";
constexpr char kSerialInterface[] = "00";
// Events read in one Take at most: the rest wait for the next call.
constexpr int kEventsPerTake = 256;

// One deleter serves every udev object type; each unique_ptr drops one reference when it goes.
struct UdevRelease {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
using UdevContext = std::unique_ptr<udev, UdevRelease>;
using UdevMonitor = std::unique_ptr<udev_monitor, UdevRelease>;
using UdevEnumerate = std::unique_ptr<udev_enumerate, UdevRelease>;
using UdevDevice = std::unique_ptr<udev_device, UdevRelease>;

// A missing attribute reads as empty, so the comparisons below simply fail.
std::string Str(const char* text) { return text ? text : ""; }

// Takes copies so it can lowercase both; "AB12" and "ab12" compare equal.
bool SameHex(std::string a, std::string b) {
  const auto lower = [](std::string& s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  };
  lower(a);
  lower(b);
  return a == b;
}

// The node as a printer of ours, or nothing for any other device. Parents belong to `device`.
std::optional<HotplugDevice> PrinterOf(udev_device* device) {
  const std::string subsystem = Str(udev_device_get_subsystem(device));
  const std::string name = Str(udev_device_get_sysname(device));
  // Parents returned here belong to `device` and are not unreferenced; a node without a USB device
  // above it is never a printer.
  udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
  if (!usb) return std::nullopt;
  if (subsystem == "tty") {
    udev_device* interface = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_interface");
    // A tty counts only on the serial interface of the maker's composite device; vendor and
    // product are compared without regard to case.
    if (!interface || Str(udev_device_get_sysattr_value(interface, "bInterfaceNumber")) != kSerialInterface) return std::nullopt;
    if (!SameHex(Str(udev_device_get_sysattr_value(usb, "idVendor")), kMakerVendorId) ||
        !SameHex(Str(udev_device_get_sysattr_value(usb, "idProduct")), kMakerProductId))
      return std::nullopt;
  } else if (subsystem != "usbmisc" || name.rfind("lp", 0) != 0) {
    // Any other subsystem, or a usbmisc node whose name does not start with lp, is passed over; lp
    // nodes of any vendor are kept.
    return std::nullopt;
  }
  HotplugDevice found;
  found.node = Str(udev_device_get_devnode(device));
  found.sysPath = Str(udev_device_get_syspath(device));
  found.serial = Str(udev_device_get_sysattr_value(usb, "serial"));
  found.usbPath = Str(udev_device_get_sysname(usb));
  // A node without a device file cannot be opened by a run.
  if (found.node.empty()) return std::nullopt;
  return found;
}

class UdevHotplugMonitor : public HotplugMonitor {
 public:
  UdevHotplugMonitor(UdevContext context, UdevMonitor monitor) : context_(std::move(context)), monitor_(std::move(monitor)) {}

  std::vector<HotplugChange> Take() override {
    std::vector<HotplugChange> changes;
    // Timeout 0 makes poll only test whether events wait, so Take never blocks.
    pollfd ready{udev_monitor_get_fd(monitor_.get()), POLLIN, 0};
    // At most kEventsPerTake receives per call, failed ones included; a flood spreads over several
    // calls.
    for (int n = 0; n < kEventsPerTake && ::poll(&ready, 1, 0) > 0; ++n) {
      UdevDevice device(udev_monitor_receive_device(monitor_.get()));
      if (!device) continue;
      const std::string action = Str(udev_device_get_action(device.get()));
      if (action == "add") {
        if (auto printer = PrinterOf(device.get())) changes.push_back({true, *printer});
      } else if (action == "remove") {
        HotplugChange gone;
        gone.device.node = Str(udev_device_get_devnode(device.get()));
        gone.device.sysPath = Str(udev_device_get_syspath(device.get()));
        changes.push_back(gone);
      }
    }
    return changes;
  }

 private:
  // Declared before monitor_, so the monitor is released first and the context it was made from
  // outlives it.
  UdevContext context_;
  UdevMonitor monitor_;
};

void EnumeratePresent(udev* context, std::vector<HotplugDevice>& present) {
  UdevEnumerate enumerate(udev_enumerate_new(context));
  // Without an enumerator nothing is listed, but the monitor still starts.
  if (!enumerate) return;
  udev_enumerate_add_match_subsystem(enumerate.get(), "tty");
  udev_enumerate_add_match_subsystem(enumerate.get(), "usbmisc");
  udev_enumerate_scan_devices(enumerate.get());
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
    UdevDevice device(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
    if (!device) continue;
    if (auto printer = PrinterOf(device.get())) present.push_back(*printer);
  }
  // Sorted by sysPath so the list comes in a stable order.
  std::sort(present.begin(), present.end(), [](const HotplugDevice& a, const HotplugDevice& b) { return a.sysPath < b.sysPath; });
}

}  // namespace

std::unique_ptr<HotplugMonitor> HotplugMonitor::Start(std::vector<HotplugDevice>& present, std::string& why) {
  present.clear();
  UdevContext context(udev_new());
  if (!context) {
    why = "cannot reach udev";
    return nullptr;
  }
  UdevMonitor monitor(udev_monitor_new_from_netlink(context.get(), "udev"));
  if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "tty", nullptr) < 0 ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "usbmisc", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor.get()) < 0) {
    why = "cannot listen for udev's hot-plug events";
    return nullptr;
  }
  // Runs after receiving is enabled, so events from this point queue while the present devices are
  // listed.
  EnumeratePresent(context.get(), present);
  return std::make_unique<UdevHotplugMonitor>(std::move(context), std::move(monitor));
}

}  // namespace platform
