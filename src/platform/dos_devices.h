#pragma once
// The device namespace: Windows port names ("COM3", "\\.\COM12", "LPT1", "PRN", absolute
// paths) mapped to Linux device paths.
#include <string>
#include <vector>

#include "common/text.h"

namespace platform {

// <application-data folder>/Quillmor/dosdevices
std::string DosDevicesFolder();

// Makes `quillmorFolder` (and the folders above it) for a child's private settings, with the
// device namespace this process uses: a link to `sharedDosDevices` inside it. On Windows the
// system's own namespace serves every process: the folders only. 0 or the errno.
int MakePrivateSettingsFolder(const std::string& quillmorFolder, const std::string& sharedDosDevices);

// Maps a port name to the Linux path that an open of that name uses. Fails with ENOENT
// when the name maps to nothing.
//
// A namespace entry is followed only when it and the folder are owned by this process's user
// or by root: in a folder shared by a group, another member could otherwise steer this run to
// a device or socket of their choice. Such an entry fails the name with EPERM, `path` naming
// the entry (or the folder) refused; it pins no number either.
bool ResolveDosDevice(const Text& name, std::string& path, int& err);

// A serial device detected on this machine, with what udev knows of it.
struct SerialDeviceInfo {
  std::string devnode;     // /dev/ttyUSB0
  std::string sysname;     // ttyUSB0
  std::string sysPath;     // /sys/devices/...
  std::string driver;      // of the parent device
  std::string vendorId;    // USB parent, 4 hex digits, empty when not USB
  std::string productId;
  std::string manufacturer;
  std::string product;     // model
  std::string serial;
  std::string usbInterface;  // bInterfaceNumber of the USB interface above it, "00"
  std::string usbInterfacePath;  // sysfs path of that USB interface
};

// The serial devices found (ttys with a real parent device; serial8250 ports only when
// TIOCGSERIAL reports a UART), in no particular order.
std::vector<SerialDeviceInfo> DetectSerialDevices();
// Parallel printer devices (/dev/lp*).
std::vector<std::string> DetectParallelDevices();

// A COM or LPT number and the device it names.
struct NumberedDevice {
  int number = 0;
  std::string path;     // the device path (the symlink target for pinned names)
  bool pinned = false;  // named by a symlink in dosdevices
};

// The COMn mapping: numbers pinned by dosdevices symlinks first, then the detected devices
// numbered 1, 2, 3, ... in the order ttyS*, ttyUSB*, ttyACM*, other ttys, each family by
// number, skipping taken numbers and devices already pinned. Sorted by number. The devices
// come from SerialDevices(): a kept walk while one is kept.
std::vector<NumberedDevice> SerialPortMap();
// The LPTn mapping, the same way over /dev/lp*.
std::vector<NumberedDevice> ParallelPortMap();

// True when two paths name one device (a pinned link or a by-id name and the node itself):
// the same character device, or the same file; paths that do not exist compare as text.
bool SameDevice(const std::string& a, const std::string& b);

// The numbering rule itself, on given data (tested on its own). Pinned and detected devices
// are told apart with SameDevice.
std::vector<NumberedDevice> NumberDevices(const std::vector<NumberedDevice>& pinned,
                                          const std::vector<std::string>& detectedDevnodes);

}  // namespace platform
