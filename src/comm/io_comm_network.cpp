// IOComm: opening a network printer port and remembering its endpoint.
#include <array>
#include <cerrno>

#include "comm/comm_texts.h"
#include "comm/io_comm.h"
#include "comm/port_diagnostics.h"
#include "platform/port_device.h"

namespace {

// How long a connection attempt may take, about what an unreachable host costs elsewhere.
constexpr uint32_t kConnectTimeoutMs = 20000;
// Of the address and port texts only this many characters are read.
constexpr size_t kEndpointPartLimit = 20;
// NetworkPorts holds 255 bytes: at most 126 UTF-16 units of text and their terminator.
constexpr size_t kNetworkPortsTextLimit = (kNetworkPortsSize - 2) / 2;
static_assert(kNetworkPortsTextLimit == 126);

bool ListHasEntry(const Text& list, const Text& entry) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(u' ', start);
    if (end == Text::npos) end = list.size();
    if (list.compare(start, end - start, entry) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool IOComm::OpenNetwork() {
  const Text endpoint = ResolveNetworkPort(Name);
  const size_t colon = endpoint.rfind(u':');
  if (colon == Text::npos) {
    ReportFailure(portdiag::NoSuchPort(ShownName()));
    return false;
  }
  DevicePath = ToUtf8(endpoint);
  const Text host = endpoint.substr(0, colon).substr(0, kEndpointPartLimit);
  const Text portText = endpoint.substr(colon + 1).substr(0, kEndpointPartLimit);

  if (Socket) return true;

  // An address that does not convert must not become 0.0.0.0, which here reaches this very
  // machine; a port number outside 16 bits must not wrap to another port.
  const int32_t portNumber = WToI(portText);
  uint32_t address = 0;
  const bool portInRange = portNumber >= 0 && portNumber <= 0xFFFF;
  if (!portInRange || !platform::ParseIpv4(ToUtf8(host), address)) {
    PlatformError = EINVAL;
    ErrorFlag = 1;
    ReportFailure(portdiag::ConnectFailed(
        ShownName(), DevicePath, EINVAL,
        portInRange ? commtext::kHintNotIpv4 : commtext::kHintPortRange));
    return false;
  }
  int err = 0;
  const auto port = static_cast<uint16_t>(portNumber);
  Socket = ConnectWith ? ConnectWith(address, port, err)
                       : platform::ConnectTcp(address, port, kConnectTimeoutMs, err);
  if (!Socket) {
    PlatformError = err;
    ErrorFlag = 1;
    ReportFailure(portdiag::ConnectFailed(ShownName(), DevicePath, err != 0 ? err : EIO));
    return false;
  }
  LastActivityTick = 0;
  ActivitySinceConnect = false;
  RememberEndpoint(endpoint);
  SetTimeouts(100, 0);
  ErrorFlag = 0;
  return true;
}

// Appends " <endpoint>" to NetworkPorts when it is not listed yet and the longer list still
// fits; the list is split at the spaces when ports are listed.
void IOComm::RememberEndpoint(const Text& endpoint) {
  if (!Settings) return;
  NetworkPortsBytes raw{};
  Settings->CopyNetworkPortsOut(raw.data());
  // Units as the field holds them; the last unit has only its low byte in the field.
  std::array<char16_t, kNetworkPortsSize> units{};
  for (size_t i = 0; i < raw.size(); ++i)
    units[i / 2] = static_cast<char16_t>(units[i / 2] | (raw[i] << (8 * (i % 2))));
  const Text list(units.data());

  // Whole entries are compared: 10.0.0.5:91 is not listed by 10.0.0.5:9100.
  if (ListHasEntry(list, endpoint)) return;
  const Text grown = list + u" " + endpoint;
  if (grown.size() > kNetworkPortsTextLimit) return;
  for (size_t i = list.size(); i <= grown.size(); ++i) {
    const char16_t unit = i < grown.size() ? grown[i] : u'\0';
    raw[2 * i] = static_cast<uint8_t>(unit & 0xFF);
    raw[2 * i + 1] = static_cast<uint8_t>(unit >> 8);
  }
  Settings->CopyNetworkPortsIn(raw.data());
}
