/*
 * Lists the ports the port object offers. Each entry gives the port's kind, the device or network
 * endpoint it resolves to, and USB details matched from the serial-device and USB-printer scans.
 * The list prints as an aligned table or a JSON array. CollectListedPorts asks GetPortName for up
 * to 50 positions, keeps the first spelling of names equal ignoring case, and classifies each name
 * by lending it to the port object, whose name and kind are restored afterwards. DeviceOfPort
 * sends network names to the directory's endpoint resolver, USB printer names to a printer path
 * lookup, and every other name to the DOS device namespace.
 */
#include "app/list_ports.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "comm/io_comm.h"
#include "common/terminal_text.h"
#include "discovery/port_directory.h"
#include "discovery/port_list.h"
#include "platform/dos_devices.h"
#include "platform/kept_serial_devices.h"
#include "platform/usb_discovery_linux.h"

namespace {

constexpr int32_t kListPositions = 50;

// A kind outside the listed cases reads as "driver".
std::string KindName(PortKind kind) {
  switch (kind) {
    case PortKind::Serial: return "serial";
    case PortKind::Driver: return "driver";
    case PortKind::Parallel: return "parallel";
    case PortKind::Network: return "network";
    case PortKind::UsbPrint: return "usb";
  }
  return "driver";
}

// ClassifyPort works on the port's own Name and Kind, so both are saved and put back, leaving the
// caller's port unchanged.
PortKind KindOf(IOComm& port, const Text& name) {
  const Text savedName = port.Name;
  const PortKind savedKind = port.Kind;
  port.Name = name;
  port.ClassifyPort();
  const PortKind kind = port.Kind;
  port.Name = savedName;
  port.Kind = savedKind;
  return kind;
}

// The name the namespace is asked for, as an open of that kind asks it.
Text NamespaceName(const Text& name, PortKind kind) {
  Text asked = name;
  if (kind == PortKind::Serial) {
    // Example for a serial name: "COM1:" is already 5 characters and gets the prefix "\\.\",
    // giving "\\.\COM1:"; the trailing colon is then dropped, giving "\\.\COM1". The caller has
    // already rejected an empty name, so asked[0] is in range.
    if (asked[0] != u'\\' && asked.size() > 5) asked.resize(5);
    if (asked[0] != u'\\') asked = u"\\\\.\\" + asked;
    if (asked.back() == u':') asked.pop_back();
  } else if (kind == PortKind::Driver) {
    // A driver name such as "LPT1" becomes "LPT1:". Names that start with a backslash or already
    // end in a colon are left as they are.
    if (asked.back() != u':' && asked[0] != u'\\') asked += u':';
  }
  return asked;
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec;
  // Compares file identity, so a symlink to a device node matches the node itself. Any error
  // answers false.
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

void TakeUsbDetails(const platform::UsbDeviceDetails& usb, ListedPort& listed) {
  // usbId is filled only when a vendor id is known, as vendor:product, e.g. "abcd:1234".
  if (!usb.vendorId.empty()) listed.usbId = usb.vendorId + ":" + usb.productId;
  listed.manufacturer = usb.manufacturer;
  listed.model = usb.product;
  listed.serial = usb.serial;
}

// Device texts come from the file system as bytes; shown as UTF-8 (bad sequences replaced).
std::string Shown(const std::string& bytes) { return ToUtf8(FromUtf8(bytes)); }

// Empty texts are unknown: null.
nlohmann::ordered_json Optional(const std::string& text) {
  return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

}  // namespace

std::optional<std::string> DeviceOfPort(IOComm& port, const Text& name) {
  if (name.empty()) return std::nullopt;
  const PortKind kind = KindOf(port, name);
  if (kind == PortKind::Network) {
    const Text endpoint = ResolveNetworkPortName(port.Directory, name);
    // Only an answer containing ':', read as host:port, counts as resolved; anything else falls
    // through to nullopt.
    if (endpoint.find(u':') != Text::npos) return ToUtf8(endpoint);
  } else if (kind == PortKind::UsbPrint) {
    Text path;
    if (FindUsbPrinterPath(port.Directory, name, path)) return ToUtf8(path);
  } else {
    std::string path;
    int err = 0;
    if (platform::ResolveDosDevice(NamespaceName(name, kind), path, err)) return Shown(path);
  }
  return std::nullopt;
}

std::vector<ListedPort> CollectListedPorts(IOComm& port) {
  PortDirectoryHold hold(port.Directory);
  // The list, each name's device and its details all read the same walk of the ttys.
  platform::KeptSerialDevices keptSerialDevices;
  std::vector<Text> names;
  for (int32_t k = 0; k < kListPositions; ++k) {
    const Text name = port.GetPortName(k);
    if (name.empty()) break;
    // With "COM1" already listed, a later "com1" is skipped.
    const bool known = std::any_of(names.begin(), names.end(),
                                   [&](const Text& seen) { return EqualsNoCase(seen, name); });
    if (!known) names.push_back(name);
  }

  const std::vector<platform::SerialDeviceInfo> ttys = platform::SerialDevices();
  std::vector<platform::UsbPrinterNode> usbPrinters;
  platform::DetectUsbPrinters(usbPrinters);

  std::vector<ListedPort> listed;
  for (const Text& name : names) {
    ListedPort entry;
    entry.name = name;
    const PortKind kind = KindOf(port, name);
    entry.kind = KindName(kind);
    entry.device = DeviceOfPort(port, name);
    // Network endpoints are not device files, so USB matching is skipped for them. When both scans
    // match, the printer loop runs second and its details replace the tty's.
    if (entry.device && kind != PortKind::Network) {
      for (const auto& tty : ttys) {
        if (SameFile(tty.devnode, *entry.device)) {
          TakeUsbDetails({tty.vendorId, tty.productId, tty.manufacturer, tty.product, tty.serial},
                         entry);
          break;
        }
      }
      for (const auto& printer : usbPrinters) {
        if (SameFile(printer.devnode, *entry.device)) {
          TakeUsbDetails(printer.usb, entry);
          break;
        }
      }
    }
    listed.push_back(std::move(entry));
  }
  return listed;
}

void WritePortTable(const std::vector<ListedPort>& ports, std::ostream& out, bool toTerminal) {
  if (ports.empty()) {
    out << "No ports found.\n";
    return;
  }
  // Names and USB strings come from devices and the system: control characters in them must
  // not reach a terminal as such.
  const auto shown = [toTerminal](const std::string& text) { return toTerminal ? TerminalSafe(text, false) : text; };
  size_t nameWidth = 0;
  size_t deviceWidth = 0;
  for (const auto& port : ports) {
    nameWidth = std::max(nameWidth, shown(ToUtf8(port.name)).size());
    deviceWidth = std::max(deviceWidth, shown(port.device.value_or("(not found)")).size());
  }
  for (const auto& port : ports) {
    std::string line = shown(ToUtf8(port.name));
    // Example: with names "COM1" and "LPT10", nameWidth is 5 and every kind starts at column 7.
    line.resize(nameWidth + 2, ' ');
    std::string kind = port.kind;
    // The longest kind, "parallel", has 8 characters, so padding to 10 always leaves a gap before
    // the device.
    kind.resize(10, ' ');
    line += kind + shown(port.device.value_or("(not found)"));
    std::string details = port.usbId;
    for (const std::string* part : {&port.manufacturer, &port.model}) {
      if (part->empty()) continue;
      details += (details.empty() ? "" : " ") + *part;
    }
    if (!port.serial.empty()) details += (details.empty() ? "" : ", ") + std::string("serial ") + port.serial;
    if (!details.empty()) {
      // Padding the device column only when details follow avoids trailing spaces.
      line.resize(nameWidth + 2 + 10 + deviceWidth + 2, ' ');
      line += shown(details);
    }
    out << line << '\n';
  }
}

void WritePortJson(const std::vector<ListedPort>& ports, std::ostream& out) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ListedPort& port : ports) {
    list.push_back({{"name", ToUtf8(port.name)},
                    {"kind", port.kind},
                    {"device", port.device ? nlohmann::ordered_json(*port.device) : nlohmann::ordered_json(nullptr)},
                    {"usbId", Optional(port.usbId)},
                    {"manufacturer", Optional(port.manufacturer)},
                    {"model", Optional(port.model)},
                    {"serial", Optional(port.serial)}});
  }
  // The replace handler turns invalid UTF-8 into replacement characters rather than letting dump
  // throw.
  out << list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

int ListPorts(IOComm& port, bool json, std::ostream& out, bool toTerminal) {
  const std::vector<ListedPort> ports = CollectListedPorts(port);
  if (json) WritePortJson(ports, out);
  else WritePortTable(ports, out, toTerminal);
  return 0;
}
