#pragma once
// The USB devices that port discovery reads from udev: printer-class interfaces (the usblp
// driver's /dev/usb/lpN) and the interfaces of one vendor's composite devices.
#include <optional>
#include <string>
#include <vector>

namespace platform {

// What udev knows of the USB device a node or interface belongs to.
struct UsbDeviceDetails {
  std::string vendorId;   // 4 hex digits, as sysfs spells them
  std::string productId;
  std::string manufacturer;
  std::string product;    // model
  std::string serial;
};

struct UsbPrinterNode {
  std::string devnode;             // /dev/usb/lp0
  std::string sysPath;
  std::optional<unsigned> minor;   // N of lpN; nullopt when the name carries no number
  UsbDeviceDetails usb;
};
// The usblp nodes (subsystem usbmisc, lp*), in udev's order. false when udev cannot be asked.
bool DetectUsbPrinters(std::vector<UsbPrinterNode>& found);

struct UsbInterface {
  std::string sysPath;  // /sys/devices/.../1-1/1-1:1.0
  UsbDeviceDetails usb;
  std::vector<std::string> ttyDevnodes;  // the ttys below it (/dev/ttyACM0), by name
};
// The interfaces numbered `interfaceNumber` ("00") of USB devices `vendorId`:`productId`
// (hex, case ignored), ordered by sysfs path, with the ttys below each. false when udev
// cannot be asked.
bool DetectUsbInterfaces(const std::string& vendorId, const std::string& productId,
                         const std::string& interfaceNumber, std::vector<UsbInterface>& found);

}  // namespace platform
