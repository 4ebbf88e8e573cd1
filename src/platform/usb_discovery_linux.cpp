/*
 * Lists USB devices through libudev: printer nodes of the usbmisc subsystem, and the interfaces of
 * a chosen vendor and product with the tty nodes below each. Both public functions create their
 * own udev context and pass it to ForEachDevice, which builds one filtered enumeration and hands
 * each matching device to a callback. The callbacks read what they need before returning, because
 * each device is released right after its visit. DetailsAbove climbs from a node or interface to
 * its usb_device to fill in vendor, product and serial, and TtysBelow runs a second enumeration
 * scoped to one interface.
 */
#include "platform/usb_discovery_linux.h"

#include <libudev.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace platform {
namespace {

// One deleter for all three libudev handle types: overload resolution picks the matching unref
// call, so each unique_ptr alias below drops exactly the reference it holds.
struct UdevRelease {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
using UdevContext = std::unique_ptr<udev, UdevRelease>;
using UdevEnumerate = std::unique_ptr<udev_enumerate, UdevRelease>;
using UdevDevice = std::unique_ptr<udev_device, UdevRelease>;

// libudev getters return null for absent values; turning null into an empty string lets callers
// compare and store results without checking.
std::string Str(const char* text) { return text ? text : ""; }

// A missing sysfs attribute reads as an empty string rather than an error.
std::string Attribute(udev_device* device, const char* name) {
  return Str(udev_device_get_sysattr_value(device, name));
}

// Lengths are compared first, so the element-wise compare never reads past `b`. Characters go
// through unsigned char before tolower, because tolower is undefined for negative values. For
// example, "04B8" and "04b8" compare equal.
bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Parents belong to the child device: they are not released here.
UsbDeviceDetails DetailsAbove(udev_device* device) {
  UsbDeviceDetails details;
  // Nodes and interfaces sit below their usb_device, so the parent lookup finds it. A device that
  // is itself a usb_device has no such parent and is used directly. Any other device yields empty
  // details.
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
  // A bare stem such as "lp" has nothing after it, and a different prefix cannot match, so both
  // give nullopt.
  if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) return std::nullopt;
  const std::string digits = name.substr(stem.size());
  // At most six digits always fits in an unsigned, so stoul cannot overflow or throw here. Leading
  // zeros are accepted: "lp012" gives 12.
  if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), [](char c) {
        return c >= '0' && c <= '9';
      }))
    return std::nullopt;
  return static_cast<unsigned>(std::stoul(digits));
}

// Null members add no filter. Every set member narrows the enumeration further, so Match{"tty",
// device} selects ttys below `device` only.
struct Match {
  const char* subsystem;
  udev_device* parent = nullptr;     // only devices below this one
  const char* sysname = nullptr;     // pattern
  const char* attribute = nullptr;   // sysfs attribute that must hold `value`
  const char* value = nullptr;
};

// Calls `visit` with every device that `match` selects, in udev's order. Matching inside the
// enumeration spares building a device for every USB device and interface on the bus.
// false when udev cannot be asked.
template <typename Visit>
bool ForEachDevice(udev* context, const Match& match, Visit visit) {
  // Each filter is added before the scan. Any filter that libudev rejects aborts the whole query,
  // so a caller never receives an unfiltered device list.
  UdevEnumerate enumerate(udev_enumerate_new(context));
  if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), match.subsystem) < 0)
    return false;
  if (match.parent && udev_enumerate_add_match_parent(enumerate.get(), match.parent) < 0)
    return false;
  if (match.sysname && udev_enumerate_add_match_sysname(enumerate.get(), match.sysname) < 0)
    return false;
  if (match.attribute &&
      udev_enumerate_add_match_sysattr(enumerate.get(), match.attribute, match.value) < 0)
    return false;
  if (udev_enumerate_scan_devices(enumerate.get()) < 0) return false;
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
    // An entry whose device can no longer be built, for example one unplugged between the scan and
    // this call, is skipped silently.
    UdevDevice device(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
    if (device) visit(device.get());
  }
  return true;
}

// The device nodes of the ttys below `device`, ordered by name.
std::vector<std::string> TtysBelow(udev* context, udev_device* device) {
  std::vector<std::pair<std::string, std::string>> ttys;  // sysname, devnode
  // The result of ForEachDevice is not checked: when udev cannot be asked, the interface simply
  // lists no ttys.
  ForEachDevice(context, Match{"tty", device}, [&](udev_device* tty) {
    const std::string sysname = Str(udev_device_get_sysname(tty));
    const char* devnode = udev_device_get_devnode(tty);
    // Without a device node, the path is assembled from the sysname under /dev.
    ttys.emplace_back(sysname, devnode ? devnode : "/dev/" + sysname);
  });
  // Sorting compares the strings, so "ttyACM10" comes before "ttyACM2".
  std::sort(ttys.begin(), ttys.end());
  std::vector<std::string> devnodes;
  for (auto& tty : ttys) devnodes.push_back(std::move(tty.second));
  return devnodes;
}

}  // namespace

bool DetectUsbPrinters(std::vector<UsbPrinterNode>& found) {
  found.clear();
  UdevContext context(udev_new());
  if (!context) return false;
  // The "lp*" pattern is passed to udev's sysname matching, which accepts shell-style wildcards.
  return ForEachDevice(context.get(), Match{"usbmisc", nullptr, "lp*"}, [&](udev_device* device) {
    UsbPrinterNode node;
    const std::string sysname = Str(udev_device_get_sysname(device));
    const char* devnode = udev_device_get_devnode(device);
    // Without a node from udev, the usblp location under /dev/usb is assumed.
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
  UdevContext context(udev_new());
  if (!context) return false;
  // The interface number is matched as sysfs text, so "00" matches but "0" does not. The pointer
  // from c_str stays valid because `interfaceNumber` outlives the call.
  const Match match{"usb", nullptr, nullptr, "bInterfaceNumber", interfaceNumber.c_str()};
  const bool asked = ForEachDevice(context.get(), match, [&](udev_device* device) {
    // Only devices of devtype usb_interface are kept; any other device that matches the filter is
    // dropped here.
    if (Str(udev_device_get_devtype(device)) != "usb_interface") return;
    UsbInterface usbInterface;
    usbInterface.usb = DetailsAbove(device);
    // The vendor and product check runs after the udev query, comparing without regard to case.
    if (!EqualsIgnoringCase(usbInterface.usb.vendorId, vendorId) ||
        !EqualsIgnoringCase(usbInterface.usb.productId, productId))
      return;
    usbInterface.sysPath = Str(udev_device_get_syspath(device));
    // The lambda captures `context` by reference, and the context is still alive here, so the
    // nested enumeration can share it.
    usbInterface.ttyDevnodes = TtysBelow(context.get(), device);
    found.push_back(std::move(usbInterface));
  });
  // Results are sorted even when the query failed partway, so the caller gets an ordered, possibly
  // partial list.
  std::sort(found.begin(), found.end(),
            [](const UsbInterface& a, const UsbInterface& b) { return a.sysPath < b.sysPath; });
  return asked;
}

}  // namespace platform
