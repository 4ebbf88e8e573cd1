#include <dirent.h>
#include <fcntl.h>
#include <libudev.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/port_io_linux.h"
#include "platform/tty_detect_linux.h"

namespace platform {
namespace {

struct UdevUnref {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
using UdevPtr = std::unique_ptr<udev, UdevUnref>;
using EnumeratePtr = std::unique_ptr<udev_enumerate, UdevUnref>;
using DevicePtr = std::unique_ptr<udev_device, UdevUnref>;

std::string Str(const char* text) { return text ? text : ""; }

std::string Attribute(udev_device* device, const char* name) {
  return Str(udev_device_get_sysattr_value(device, name));
}

std::string DevnodeOf(udev_device* device) {
  const char* devnode = udev_device_get_devnode(device);
  if (devnode) return devnode;
  return "/dev/" + Str(udev_device_get_sysname(device));
}

// Calls `visit` with every device of `subsystem`.
template <typename Visit>
void ForEachDevice(const char* subsystem, Visit visit) {
  UdevPtr context(udev_new());
  if (!context) return;
  EnumeratePtr enumerate(udev_enumerate_new(context.get()));
  if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), subsystem) < 0 ||
      udev_enumerate_scan_devices(enumerate.get()) < 0)
    return;
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
    DevicePtr device(
        udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
    if (device) visit(device.get());
  }
}

// The class folder's entries that link to a device of their own. Consoles, ptys and the like
// hang below /devices/virtual: dozens of them on any machine. Their links are read here, as
// udev's enumeration would build a device for each (resolving its path, and its parents',
// one component at a time: some 40 file opens each).
std::vector<std::string> RealTtyPaths() {
  constexpr char kClass[] = "/sys/class/tty/";
  std::vector<std::string> paths;
  struct CloseDir {
    void operator()(DIR* dir) const { closedir(dir); }
  };
  std::unique_ptr<DIR, CloseDir> dir(opendir(kClass));
  if (!dir) return paths;
  while (const dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    const std::string path = kClass + std::string(entry->d_name);
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    const std::string linked = length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
    if (linked.find("/devices/virtual/") != std::string::npos) continue;
    paths.push_back(path);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

void FillUsbDetails(udev_device* tty, SerialDeviceInfo& info) {
  // Parents belong to the child device: no unref for them.
  if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device")) {
    info.vendorId = Attribute(usb, "idVendor");
    info.productId = Attribute(usb, "idProduct");
    info.manufacturer = Attribute(usb, "manufacturer");
    info.product = Attribute(usb, "product");
    info.serial = Attribute(usb, "serial");
  }
  if (udev_device* usbInterface =
          udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_interface")) {
    info.usbInterface = Attribute(usbInterface, "bInterfaceNumber");
    info.usbInterfacePath = Str(udev_device_get_syspath(usbInterface));
  }
}

}  // namespace

bool ReportsUart(const std::string& devnode) {
  portio::UniqueFd fd(open(devnode.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.Valid()) return false;
  serial_struct serial{};
  return ioctl(fd.Get(), TIOCGSERIAL, &serial) == 0 && serial.type != PORT_UNKNOWN;
}

std::vector<SerialDeviceInfo> DetectSerialDevices(const UartTest& hasUart) {
  std::vector<SerialDeviceInfo> found;
  const std::vector<std::string> paths = RealTtyPaths();
  if (paths.empty()) return found;
  UdevPtr context(udev_new());
  if (!context) return found;
  for (const std::string& path : paths) {
    DevicePtr device(udev_device_new_from_syspath(context.get(), path.c_str()));
    if (!device) continue;
    udev_device* tty = device.get();
    const std::string sysPath = Str(udev_device_get_syspath(tty));
    // A tty without a device of its own (a link that could not be read above) is no port.
    udev_device* parent = udev_device_get_parent(tty);
    if (!parent || sysPath.find("/devices/virtual/") != std::string::npos) continue;

    SerialDeviceInfo info;
    info.devnode = DevnodeOf(tty);
    info.sysname = Str(udev_device_get_sysname(tty));
    info.sysPath = sysPath;
    info.driver = Str(udev_device_get_driver(parent));
    // The 8250 driver registers its full count of ports whether a UART is there or not.
    if (info.driver == "serial8250" && !hasUart(info.devnode)) continue;
    FillUsbDetails(tty, info);
    found.push_back(std::move(info));
  }
  return found;
}

std::vector<SerialDeviceInfo> DetectSerialDevices() { return DetectSerialDevices(ReportsUart); }

std::vector<std::string> DetectParallelDevices() {
  std::vector<std::string> found;
  // The lp driver's class: one lpN per parallel port it drives.
  ForEachDevice("printer", [&](udev_device* printer) {
    const std::string devnode = DevnodeOf(printer);
    if (devnode.rfind("/dev/lp", 0) == 0) found.push_back(devnode);
  });
  return found;
}

}  // namespace platform
