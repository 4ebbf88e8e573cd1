#pragma once
// The port directory of this machine: the device namespace's serial and parallel ports,
// the usblp printer nodes and the maker's composite USB printers from udev, and the CUPS
// queues that print to a raw TCP port as the spooler's TCP/IP ports.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "discovery/port_directory.h"
#include "platform/cups_ports_linux.h"
#include "platform/dos_devices.h"
#include "platform/kept_serial_devices.h"
#include "platform/usb_discovery_linux.h"

// A raw TCP print queue as discovery reads it.
struct SocketQueue {
  std::string host;
  uint32_t port = 9100;
};
// The TCP/IP ports of the given queues, in their order: "IP_host" for the first queue of a
// host, "IP_host_port" for later ones; a name already given is not given again.
std::vector<PortDirectory::TcpIpPort> NameTcpIpPorts(const std::vector<SocketQueue>& queues);

// "USB001" for port number 1.
Text UsbPrinterPortName(uint32_t portNumber);

class SystemPortDirectory : public PortDirectory {
 public:
  bool SpoolerPorts(std::vector<Text>& names) override;
  std::vector<std::optional<uint32_t>> UsbSerialInstances() override;
  bool UsbPrinterInterfaces(std::vector<UsbPrinterInterface>& found) override;
  bool TcpIpPorts(std::vector<TcpIpPort>& ports) override;

  // Off: the scheduler is not asked while the list is made.
  void ListTcpIpPorts(bool listed) override { tcpIpPortsListed_ = listed; }

  // During a hold each look at the system is taken once and reused.
  void BeginHold() override;
  void EndHold() override;

 private:
  // No default member initialisers: clang 14 cannot generate code for them in a nested
  // template (the fuzz build); answers are value-initialised where made.
  template <typename T>
  struct Answer {
    bool ok;
    T value;
  };
  // What the platform reported; refilled on every use unless a hold is in force.
  struct Looks {
    std::optional<std::vector<platform::NumberedDevice>> comPorts;
    std::optional<std::vector<platform::NumberedDevice>> lptPorts;
    std::optional<Answer<std::vector<platform::UsbPrinterNode>>> usbPrinters;
    std::optional<Answer<std::vector<platform::UsbInterface>>> usbSerialInterfaces;
    std::optional<std::vector<SocketQueue>> socketQueues;
    // Windows: the spooler's, device setup's and the TCP/IP port monitor's records.
    std::optional<Answer<std::vector<Text>>> spoolerNames;
    std::optional<std::vector<std::optional<uint32_t>>> usbSerialPorts;
    std::optional<Answer<std::vector<UsbPrinterInterface>>> usbPrintInterfaces;
    std::optional<Answer<std::vector<TcpIpPort>>> tcpIpPorts;
  };

  template <typename T, typename Look>
  const T& Take(std::optional<T>& slot, Look look);

  const std::vector<platform::NumberedDevice>& ComPorts();
  const std::vector<SocketQueue>& SocketQueues();

  int holds_ = 0;
  bool tcpIpPortsListed_ = true;
  Looks looks_;
  // A hold keeps the walk of the serial devices too, so that names resolved in it (a COM
  // number to its device) read the walk the list was made from.
  std::optional<platform::KeptSerialDevices> keptSerialDevices_;
};
