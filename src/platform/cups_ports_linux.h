#pragma once
// The print queues of the CUPS scheduler that send straight to a TCP port (device URI
// socket://host[:port]): the Linux counterpart of the spooler's standard TCP/IP ports.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

inline constexpr uint32_t kRawTcpDefaultPort = 9100;

struct CupsSocketQueue {
  std::string queue;                // CUPS queue name
  std::string deviceUri;            // socket://10.0.0.5:9100
  std::string host;                 // 10.0.0.5
  uint32_t port = kRawTcpDefaultPort;  // 9100 when the URI names none
};

// Parses socket://host[:port][/...]; false for any other URI, an empty host or a port that
// is not a number. Port numbers are kept as written even above 65535 (callers decide what
// to make of them).
bool ParseSocketUri(const std::string& uri, CupsSocketQueue& queue);

// The scheduler's queues (CUPS_SERVER and client.conf say which), in its order, only those
// with a socket:// device URI. false when no scheduler answered; then `found` is empty.
bool ListCupsSocketQueues(std::vector<CupsSocketQueue>& found);

}  // namespace platform
