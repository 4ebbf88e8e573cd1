/*
 * The same directory, with the hold: each platform query goes through Take, which runs it on every
 * call outside a hold and once per slot inside one. BeginHold and EndHold count nesting, and only
 * the outermost pair clears the cached looks and the kept serial devices. All answers in a hold
 * therefore come from one snapshot. SpoolerPorts leaves CUPS unasked when TCP/IP listing is off.
 */
#include "discovery/system_port_directory.h"

#include <algorithm>

namespace {

// Interface 0 of the maker's composite USB printer carries its virtual serial port.
constexpr char kMakerVendorId[] = "3a7f";
constexpr char kMakerProductId[] = "2000";
constexpr char kSerialInterfaceNumber[] = "00";

std::vector<SocketQueue> ReadSocketQueues() {
  std::vector<platform::CupsSocketQueue> queues;
  if (!platform::ListCupsSocketQueues(queues)) return {};
  std::vector<SocketQueue> found;
  for (const auto& queue : queues) found.push_back(SocketQueue{queue.host, queue.port});
  return found;
}

// The COM number the namespace gives the (first) tty below a USB interface.
std::optional<uint32_t> ComNumberBelow(const platform::UsbInterface& usbInterface,
                                       const std::vector<platform::NumberedDevice>& comPorts) {
  // Only the first tty devnode the interface reports is matched against the COM map.
  if (usbInterface.ttyDevnodes.empty()) return std::nullopt;
  for (const auto& com : comPorts) {
    if (com.path == usbInterface.ttyDevnodes.front() && com.number >= 0)
      return static_cast<uint32_t>(com.number);
  }
  return std::nullopt;
}

}  // namespace

void SystemPortDirectory::BeginHold() {
  // Looks taken before the hold are stale: the hold starts from a fresh one.
  if (holds_++ == 0) {
    looks_ = Looks{};
    keptSerialDevices_.emplace();
  }
}

void SystemPortDirectory::EndHold() {
  // An EndHold without a BeginHold leaves the count at zero and clears nothing.
  if (holds_ > 0 && --holds_ == 0) {
    looks_ = Looks{};
    keptSerialDevices_.reset();
  }
}

template <typename T, typename Look>
const T& SystemPortDirectory::Take(std::optional<T>& slot, Look look) {
  // Outside a hold the slot is overwritten on every call, so the returned reference shows the
  // latest look. It stays valid until the slot is refilled or looks_ is reset.
  if (holds_ == 0 || !slot) slot = look();
  return *slot;
}

const std::vector<platform::NumberedDevice>& SystemPortDirectory::ComPorts() {
  return Take(looks_.comPorts, [] { return platform::SerialPortMap(); });
}

const std::vector<SocketQueue>& SystemPortDirectory::SocketQueues() {
  return Take(looks_.socketQueues, [] { return ReadSocketQueues(); });
}

bool SystemPortDirectory::SpoolerPorts(std::vector<Text>& names) {
  names.clear();
  for (const auto& com : ComPorts()) names.push_back(u"COM" + DecimalText(com.number) + u":");
  const auto& lptPorts = Take(looks_.lptPorts, [] { return platform::ParallelPortMap(); });
  for (const auto& lpt : lptPorts) names.push_back(u"LPT" + DecimalText(lpt.number) + u":");

  std::vector<UsbPrinterInterface> printers;
  // Reads the hold's usbPrinters look, the same one that UsbPrinterInterfaces callers see.
  UsbPrinterInterfaces(printers);
  std::vector<uint32_t> usbNumbers;
  for (const auto& printer : printers) {
    if (printer.portNumber) usbNumbers.push_back(*printer.portNumber);
  }
  std::sort(usbNumbers.begin(), usbNumbers.end());
  usbNumbers.erase(std::unique(usbNumbers.begin(), usbNumbers.end()), usbNumbers.end());
  for (uint32_t number : usbNumbers) names.push_back(UsbPrinterPortName(number));

  // When off, the list ends after the USB printer ports without asking CUPS.
  if (!tcpIpPortsListed_) return true;
  for (const auto& port : NameTcpIpPorts(SocketQueues())) names.push_back(port.name);
  return true;
}

std::vector<std::optional<uint32_t>> SystemPortDirectory::UsbSerialInstances() {
  const auto& interfaces = Take(looks_.usbSerialInterfaces, [] {
    // The braces value-initialise the answer, so ok starts false before detection sets it.
    Answer<std::vector<platform::UsbInterface>> answer{};
    answer.ok = platform::DetectUsbInterfaces(kMakerVendorId, kMakerProductId,
                                              kSerialInterfaceNumber, answer.value);
    return answer;
  });
  if (!interfaces.ok || interfaces.value.empty()) return {};
  // Shares the COM map used by SpoolerPorts, so within a hold both report the same numbers.
  const auto& comPorts = ComPorts();
  std::vector<std::optional<uint32_t>> instances;
  for (const auto& usbInterface : interfaces.value) {
    instances.push_back(ComNumberBelow(usbInterface, comPorts));
  }
  return instances;
}

bool SystemPortDirectory::UsbPrinterInterfaces(std::vector<UsbPrinterInterface>& found) {
  found.clear();
  const auto& nodes = Take(looks_.usbPrinters, [] {
    Answer<std::vector<platform::UsbPrinterNode>> answer{};
    answer.ok = platform::DetectUsbPrinters(answer.value);
    return answer;
  });
  if (!nodes.ok) return false;
  for (const auto& node : nodes.value) {
    UsbPrinterInterface printer;
    printer.devicePath = FromUtf8(node.devnode);
    // Minor 0 becomes port number 1, matching the USB001 name.
    if (node.minor) printer.portNumber = *node.minor + 1;
    found.push_back(std::move(printer));
  }
  return true;
}

bool SystemPortDirectory::TcpIpPorts(std::vector<TcpIpPort>& ports) {
  // Ignores the ListTcpIpPorts setting and always reads the queues, from the hold's look when one
  // is in force.
  ports = NameTcpIpPorts(SocketQueues());
  return true;
}
