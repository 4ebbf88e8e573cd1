#pragma once
// The Windows records port discovery reads: the spooler's ports, the maker's USB virtual
// serial ports (device setup and their device registry keys), the USB printer-class
// interfaces with their registered port numbers, and the Standard TCP/IP Port monitor's keys.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/text.h"

namespace platform {

// The spooler's port names at level 1, in its order, read into a reply buffer of 1100 bytes
// as the port list has always read them; false when the call fails, also when the records
// do not fit (the list is then empty).
bool SpoolerPortNames(std::vector<Text>& names);

// One entry per instance of the device `instancePrefix` ("USB\VID_3A7F&PID_2000&MI_00"),
// present or not, in the registry's order: the COM number its device key records
// ("COMPortForInterface0000", else the class installer's "PortName"), or nullopt.
std::vector<std::optional<uint32_t>> UsbVirtualComPorts(const Text& instancePrefix);

struct UsbPrintInterface {
  Text devicePath;                     // \\?\usb#vid_...#{28d78fad-...}
  std::optional<uint32_t> portNumber;  // "Port Number" of its interface key; nullopt when missing
  bool detailAvailable = true;         // false: device setup could not give its details
};
// The present USB printer-class interfaces in device setup's order; enumeration stops after
// an interface whose details could not be fetched. false when the set cannot be had.
bool UsbPrintInterfaces(std::vector<UsbPrintInterface>& found);

struct TcpIpMonitorPort {
  Text name;                           // the subkey's name, IP_10.0.0.5
  std::optional<uint32_t> portNumber;  // "PortNumber"
  std::optional<Text> address;         // "IPAddress"
};
// The Standard TCP/IP Port monitor's ports in registry order, at most `limit`. false when
// its key does not exist.
bool TcpIpMonitorPorts(std::vector<TcpIpMonitorPort>& ports, size_t limit);

}  // namespace platform
