/*
 * Builds the port directory from the device namespace, udev and CUPS, asking the platform again on
 * every call. SpoolerPorts lists COM, then LPT, then USB printer ports, then the TCP/IP port names
 * that NameTcpIpPorts gives to CUPS raw socket queues. UsbSerialInstances maps each interface of
 * the maker's composite printer to the COM number of a tty below it.
 */
#include "discovery/system_port_directory.h"

#include <algorithm>

#include "platform/cups_ports_linux.h"
#include "platform/dos_devices.h"
#include "platform/usb_discovery_linux.h"

namespace {

// Interface 0 of the maker's composite USB printer carries its virtual serial port.
constexpr char kMakerVendorId[] = "3a7f";
constexpr char kMakerProductId[] = "2000";
constexpr char kSerialInterfaceNumber[] = "00";

std::vector<SocketQueue> ReadSocketQueues() {
  std::vector<platform::CupsSocketQueue> queues;
  // A failed CUPS listing gives no queues, so the TCP/IP answers still report success, with no
  // ports.
  if (!platform::ListCupsSocketQueues(queues)) return {};
  std::vector<SocketQueue> found;
  for (const auto& queue : queues) found.push_back(SocketQueue{queue.host, queue.port});
  return found;
}

// The COM number the namespace gives the tty below a USB interface.
std::optional<uint32_t> ComNumberBelow(const std::string& interfacePath,
                                       const std::vector<platform::SerialDeviceInfo>& ttys,
                                       const std::vector<platform::NumberedDevice>& comPorts) {
  const platform::SerialDeviceInfo* first = nullptr;
  for (const auto& tty : ttys) {
    if (tty.usbInterfacePath != interfacePath) continue;
    // Of several ttys below one interface, the one with the smallest sysname in string order is
    // chosen (ttyACM10 before ttyACM2), so the pick does not depend on udev's enumeration order.
    if (!first || tty.sysname < first->sysname) first = &tty;
  }
  if (!first) return std::nullopt;
  for (const auto& com : comPorts) {
    // Negative numbers are skipped, and a tty with no COM mapping leaves the instance without a
    // number.
    if (com.path == first->devnode && com.number >= 0) return static_cast<uint32_t>(com.number);
  }
  return std::nullopt;
}

}  // namespace

std::vector<PortDirectory::TcpIpPort> NameTcpIpPorts(const std::vector<SocketQueue>& queues) {
  std::vector<PortDirectory::TcpIpPort> ports;
  std::vector<Text> hostsSeen;
  for (const SocketQueue& queue : queues) {
    const Text host = FromUtf8(queue.host);
    const bool hostSeen = std::any_of(hostsSeen.begin(), hostsSeen.end(),
                                      [&](const Text& seen) { return EqualsNoCase(seen, host); });
    Text name = u"IP_" + host;
    if (hostSeen) name += u"_" + DecimalText(queue.port);
    else hostsSeen.push_back(host);
    const bool nameTaken = std::any_of(ports.begin(), ports.end(),
                                       [&](const PortDirectory::TcpIpPort& port) { return port.name == name; });
    if (nameTaken) continue;
    ports.push_back(PortDirectory::TcpIpPort{name, queue.port, host});
  }
  return ports;
}

Text UsbPrinterPortName(uint32_t portNumber) {
  Text digits = DecimalText(portNumber);
  // Pads to three digits because port_list reads a USB port's number from the last three
  // characters: USB001 reads as 1, and 1234 stays "USB1234".
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), u'0');
  return u"USB" + digits;
}

bool SystemPortDirectory::SpoolerPorts(std::vector<Text>& names) {
  names.clear();
  for (const auto& com : platform::SerialPortMap()) {
    names.push_back(u"COM" + DecimalText(com.number) + u":");
  }
  for (const auto& lpt : platform::ParallelPortMap()) {
    names.push_back(u"LPT" + DecimalText(lpt.number) + u":");
  }
  std::vector<UsbPrinterInterface> printers;
  // The result is not checked: found is cleared first, so a failed detection adds no USB names.
  UsbPrinterInterfaces(printers);
  std::vector<uint32_t> usbNumbers;
  for (const auto& printer : printers) {
    if (printer.portNumber) usbNumbers.push_back(*printer.portNumber);
  }
  std::sort(usbNumbers.begin(), usbNumbers.end());
  // Sorting and dropping repeats gives one name per number in ascending order, even when two nodes
  // share a number.
  usbNumbers.erase(std::unique(usbNumbers.begin(), usbNumbers.end()), usbNumbers.end());
  for (uint32_t number : usbNumbers) names.push_back(UsbPrinterPortName(number));

  for (const auto& port : NameTcpIpPorts(ReadSocketQueues())) names.push_back(port.name);
  return true;
}

std::vector<std::optional<uint32_t>> SystemPortDirectory::UsbSerialInstances() {
  std::vector<platform::UsbInterface> interfaces;
  if (!platform::DetectUsbInterfaces(kMakerVendorId, kMakerProductId, kSerialInterfaceNumber,
                                     interfaces) ||
      interfaces.empty())
    return {};
  const auto ttys = platform::DetectSerialDevices();
  const auto comPorts = platform::SerialPortMap();
  std::vector<std::optional<uint32_t>> instances;
  for (const auto& usbInterface : interfaces) {
    // Each interface gets one entry, nullopt included, so positions line up with the interfaces.
    instances.push_back(ComNumberBelow(usbInterface.sysPath, ttys, comPorts));
  }
  return instances;
}

bool SystemPortDirectory::UsbPrinterInterfaces(std::vector<UsbPrinterInterface>& found) {
  found.clear();
  std::vector<platform::UsbPrinterNode> nodes;
  if (!platform::DetectUsbPrinters(nodes)) return false;
  for (const auto& node : nodes) {
    UsbPrinterInterface printer;
    printer.devicePath = FromUtf8(node.devnode);
    // lp0 has minor 0 and gets port number 1, the USB001 name.
    if (node.minor) printer.portNumber = *node.minor + 1;
    found.push_back(std::move(printer));
  }
  return true;
}

bool SystemPortDirectory::TcpIpPorts(std::vector<TcpIpPort>& ports) {
  ports = NameTcpIpPorts(ReadSocketQueues());
  return true;
}
