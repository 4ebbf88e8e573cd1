// The port directory of a Windows machine: the services the port list was defined against.
#include "discovery/system_port_directory.h"
#include "platform/port_records_windows.h"

namespace {

// Interface 0 of the maker's composite USB printer carries its virtual serial port.
constexpr char16_t kMakerSerialInterface[] = u"USB\\VID_3A7F&PID_2000&MI_00";
// TCP/IP port monitor keys examined at most.
constexpr size_t kMaxTcpIpPorts = 500;

}  // namespace

// Holds nest. Only the first BeginHold clears the cached answers, so a held stretch starts from
// fresh system lookups; for example, Begin, Begin, End leaves holds_ at 1 and the cache intact.
void SystemPortDirectory::BeginHold() {
  if (holds_++ == 0) looks_ = Looks{};
}

// An EndHold without a matching BeginHold does nothing. The last one discards everything cached,
// so later unheld calls query the system again.
void SystemPortDirectory::EndHold() {
  if (holds_ > 0 && --holds_ == 0) looks_ = Looks{};
}

template <typename T, typename Look>
const T& SystemPortDirectory::Take(std::optional<T>& slot, Look look) {
  // Outside a hold, every call reruns the lookup and overwrites the slot. Inside one, only the
  // first call per slot runs it. The returned reference points into looks_ and is replaced by the
  // next lookup or reset.
  if (holds_ == 0 || !slot) slot = look();
  return *slot;
}

bool SystemPortDirectory::SpoolerPorts(std::vector<Text>& names) {
  const auto& spooler = Take(looks_.spoolerNames, [] {
    Answer<std::vector<Text>> answer{};
    answer.ok = platform::SpoolerPortNames(answer.value);
    return answer;
  });
  // The cached ok flag is replayed with the names, so names gets whatever was gathered even when
  // the lookup failed.
  names = spooler.value;
  return spooler.ok;
}

std::vector<std::optional<uint32_t>> SystemPortDirectory::UsbSerialInstances() {
  return Take(looks_.usbSerialPorts, [] { return platform::UsbVirtualComPorts(kMakerSerialInterface); });
}

bool SystemPortDirectory::UsbPrinterInterfaces(std::vector<UsbPrinterInterface>& found) {
  const auto& interfaces = Take(looks_.usbPrintInterfaces, [] {
    Answer<std::vector<UsbPrinterInterface>> answer{};
    std::vector<platform::UsbPrintInterface> records;
    answer.ok = platform::UsbPrintInterfaces(records);
    // Records are converted even when the platform call reported failure, so partial results reach
    // the caller alongside ok being false.
    for (const auto& record : records) {
      UsbPrinterInterface printer;
      printer.devicePath = record.devicePath;
      printer.portNumber = record.portNumber;
      printer.detailAvailable = record.detailAvailable;
      answer.value.push_back(std::move(printer));
    }
    return answer;
  });
  found = interfaces.value;
  return interfaces.ok;
}

bool SystemPortDirectory::TcpIpPorts(std::vector<TcpIpPort>& ports) {
  const auto& registered = Take(looks_.tcpIpPorts, [] {
    Answer<std::vector<TcpIpPort>> answer{};
    std::vector<platform::TcpIpMonitorPort> records;
    // At most kMaxTcpIpPorts monitor entries are read.
    answer.ok = platform::TcpIpMonitorPorts(records, kMaxTcpIpPorts);
    for (const auto& record : records) answer.value.push_back(TcpIpPort{record.name, record.portNumber, record.address});
    return answer;
  });
  ports = registered.value;
  return registered.ok;
}
