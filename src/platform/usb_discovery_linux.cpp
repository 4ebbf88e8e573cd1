#include "platform/usb_discovery_linux.h"

#include <libudev.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace platform {
namespace {

struct UdevRelease {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
using UdevContext = std::unique_ptr<udev, UdevRelease>;
using UdevEnumerate = std::unique_ptr<udev_enumerate, UdevRelease>;
using UdevDevice = std::unique_ptr<udev_device, UdevRelease>;

std::string Str(const char* text) { return text ? text : ""; }

std::string Attribute(udev_device* device, const char* name) {
  return Str(udev_device_get_sysattr_value(device, name));
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Parents belong to the child device: they are not released here.
UsbDeviceDetails DetailsAbove(udev_device* device) {
  UsbDeviceDetails details;
  udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
  if (!usb && Str(udev_device_get_devtype(device)) == "usb_device") usb = device;
  if (usb) {
    details.vendorId = Attribute(usb, "idVendor");
    details.productId = Attribute(usb, "idProduct");
    details.manufacturer = Attribute(usb, "manufacturer");
    details.product = Attribute(usb, "product");
    details.serial = Attribute(usb, "serial");
  }
  return details;
}

// The number that ends a node name after `stem` ("lp12" -> 12); nullopt when there is none.
std::optional<unsigned> NumberAfter(const std::string& name, const std::string& stem) {
  if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) return std::nullopt;
  const std::string digits = name.substr(stem.size());
  if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), [](char c) {
        return c >= '0' && c <= '9';
      }))
    return std::nullopt;
  return static_cast<unsigned>(std::stoul(digits));
}

// Calls `visit` with every device of `subsystem` (and sysname pattern, when given), in udev's
// order. false when udev cannot be asked.
template <typename Visit>
bool ForEachDevice(const char* subsystem, const char* sysname, Visit visit) {
  UdevContext context(udev_new());
  if (!context) return false;
  UdevEnumerate enumerate(udev_enumerate_new(context.get()));
  if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), subsystem) < 0) return false;
  if (sysname && udev_enumerate_add_match_sysname(enumerate.get(), sysname) < 0) return false;
  if (udev_enumerate_scan_devices(enumerate.get()) < 0) return false;
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
    UdevDevice device(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
    if (device) visit(device.get());
  }
  return true;
}

}  // namespace

bool DetectUsbPrinters(std::vector<UsbPrinterNode>& found) {
  found.clear();
  return ForEachDevice("usbmisc", "lp*", [&](udev_device* device) {
    UsbPrinterNode node;
    const std::string sysname = Str(udev_device_get_sysname(device));
    const char* devnode = udev_device_get_devnode(device);
    node.devnode = devnode ? devnode : "/dev/usb/" + sysname;
    node.sysPath = Str(udev_device_get_syspath(device));
    node.minor = NumberAfter(sysname, "lp");
    node.usb = DetailsAbove(device);
    found.push_back(std::move(node));
  });
}

bool DetectUsbInterfaces(const std::string& vendorId, const std::string& productId,
                         const std::string& interfaceNumber, std::vector<UsbInterface>& found) {
  found.clear();
  const bool asked = ForEachDevice("usb", nullptr, [&](udev_device* device) {
    if (Str(udev_device_get_devtype(device)) != "usb_interface") return;
    if (Attribute(device, "bInterfaceNumber") != interfaceNumber) return;
    UsbInterface usbInterface;
    usbInterface.usb = DetailsAbove(device);
    if (!EqualsIgnoringCase(usbInterface.usb.vendorId, vendorId) ||
        !EqualsIgnoringCase(usbInterface.usb.productId, productId))
      return;
    usbInterface.sysPath = Str(udev_device_get_syspath(device));
    found.push_back(std::move(usbInterface));
  });
  std::sort(found.begin(), found.end(),
            [](const UsbInterface& a, const UsbInterface& b) { return a.sysPath < b.sysPath; });
  return asked;
}

}  // namespace platform
