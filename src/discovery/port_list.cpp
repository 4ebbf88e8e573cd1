#include "discovery/port_list.h"

#include <optional>
#include <vector>

namespace {

// The USB and network sources are walked only while fewer than this many items (spooler
// records included, skipped ones too) have been looked at.
constexpr int32_t kWalkLimit = 50;
// TCP/IP port records examined at most per resolution.
constexpr size_t kMaxTcpIpPorts = 500;

bool IsFilePort(const Text& name) { return StartsWithNoCase(name, u"FILE"); }

Text ComName(uint32_t number) { return u"COM" + DecimalText(number); }

// The number that ends a port name: its last three characters, read as _wtoi reads them.
int64_t TrailingPortNumber(const Text& portName) {
  const size_t take = portName.size() < 3 ? portName.size() : 3;
  return WToI(TextView(portName).substr(portName.size() - take));
}

bool PortNumberMatches(const PortDirectory::UsbPrinterInterface& iface, const Text& portName) {
  return iface.portNumber.has_value() && TrailingPortNumber(portName) == int64_t{*iface.portNumber};
}

}  // namespace

Text ListPortName(PortDirectory* directory, const SettingsStore& settings, int32_t index) {
  if (index < 0) return {};

  std::vector<Text> spooler;
  if (directory && !directory->SpoolerPorts(spooler)) spooler.clear();

  int32_t walked = 0;    // items looked at, skipped spooler records included
  int32_t position = 0;  // position in the list of the next name offered
  for (const Text& name : spooler) {
    if (name.empty()) break;
    ++walked;
    if (IsFilePort(name)) continue;
    if (position == index) return name;
    ++position;
  }

  // Asked once per question (the instances do not change while one question is answered),
  // and not at all when the walk has already reached its limit.
  const std::vector<std::optional<uint32_t>> instances =
      directory && walked < kWalkLimit ? directory->UsbSerialInstances()
                                       : std::vector<std::optional<uint32_t>>{};
  for (size_t a = 0; walked < kWalkLimit && a < instances.size(); ++a) {
    if (!instances[a]) break;  // an instance without a port ends this source
    if (position == index) return ComName(*instances[a]) + u":";
    ++position;
    ++walked;
  }

  const std::vector<Text> endpoints = settings.NetworkPortEntries();
  for (size_t b = 0; walked < kWalkLimit && b < endpoints.size(); ++b) {
    if (position == index) return endpoints[b];
    ++position;
    ++walked;
  }
  return {};
}

Text ListUsbComPortName(PortDirectory* directory, int32_t index) {
  if (!directory || index < 0) return {};
  const std::vector<std::optional<uint32_t>> instances = directory->UsbSerialInstances();
  const size_t at = static_cast<size_t>(index);
  if (at >= instances.size() || !instances[at]) return {};
  return ComName(*instances[at]);
}

Text ListNetworkPortName(const SettingsStore& settings, int32_t index) {
  if (index < 0) return {};
  const std::vector<Text> entries = settings.NetworkPortEntries();
  const size_t at = static_cast<size_t>(index);
  // Entries are offered whole whatever their length: cutting one would name another endpoint.
  return at < entries.size() ? entries[at] : Text();
}

bool FindUsbPrinterPath(PortDirectory* directory, const Text& portName, Text& devicePath) {
  if (!directory) return false;
  std::vector<PortDirectory::UsbPrinterInterface> found;
  if (!directory->UsbPrinterInterfaces(found)) return false;
  for (const auto& iface : found) {
    // An interface whose details cannot be had ends the search: later ones are not tried.
    if (!iface.detailAvailable) return false;
    devicePath = iface.devicePath;
    if (PortNumberMatches(iface, portName)) return true;
  }
  return false;
}

bool UsbPortNumberMatches(PortDirectory* directory, const Text& portName, const Text& devicePath) {
  if (!directory || devicePath.empty()) return false;
  std::vector<PortDirectory::UsbPrinterInterface> found;
  if (!directory->UsbPrinterInterfaces(found)) return false;
  for (const auto& iface : found) {
    if (iface.devicePath == devicePath) return PortNumberMatches(iface, portName);
  }
  return false;
}

Text ResolveNetworkPortName(PortDirectory* directory, const Text& portName) {
  if (!portName.empty() && portName[0] >= u'0' && portName[0] <= u'9') return portName;
  if (!directory) return {};
  std::vector<PortDirectory::TcpIpPort> ports;
  if (!directory->TcpIpPorts(ports)) return {};
  if (ports.size() > kMaxTcpIpPorts) ports.resize(kMaxTcpIpPorts);

  // A registered name that begins the asked name is taken, but one equal to it goes first:
  // IP_10.0.0.1 registered before IP_10.0.0.12 must not capture the second printer's name.
  const PortDirectory::TcpIpPort* taken = nullptr;
  for (const auto& port : ports) {
    if (!port.name.empty() && port.name == portName) {
      taken = &port;
      break;
    }
  }
  for (size_t c = 0; !taken && c < ports.size(); ++c) {
    const Text& name = ports[c].name;
    if (!name.empty() && TextView(portName).starts_with(name)) taken = &ports[c];
  }
  if (!taken || !taken->portNumber || !taken->address) return {};
  return *taken->address + u":" + DecimalText(*taken->portNumber & 0xFFFFu);
}
