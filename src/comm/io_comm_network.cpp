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
// About one block of a download may wait unsent in the connection: what the printer took
// stays known to within a block, and an abort leaves no more than that behind.
constexpr uint32_t kNetworkQueueLimitBytes = 20000;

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
                       : platform::ConnectTcp(address, port, kConnectTimeoutMs, err, kNetworkQueueLimitBytes);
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

int IOComm::CloseDiscarding() {
  if (Kind == PortKind::Network && Socket) {
    int err = 0;
    if (!Socket->CloseDiscarding(err)) PlatformError = err;
  }
  return Close();
}

void IOComm::RememberEndpoint(const Text& endpoint) {
  if (Settings) Settings->AppendNetworkPort(endpoint);
}
