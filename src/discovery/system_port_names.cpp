// Port names the Linux directory gives to what it finds; plain text rules, on every system.
#include <algorithm>

#include "discovery/system_port_directory.h"

// Only the first queue of each host, matched case-insensitively, gets the plain name IP_ followed
// by the host; later ones get an underscore and the port added. For example, hosts a and A on port
// 9100 become IP_a and IP_A_9100. A name already taken, compared case-sensitively, drops its queue
// and keeps the first one's port.
std::vector<PortDirectory::TcpIpPort> NameTcpIpPorts(const std::vector<SocketQueue>& queues) {
  std::vector<PortDirectory::TcpIpPort> ports;
  std::vector<Text> hostsSeen;
  for (const SocketQueue& queue : queues) {
    const Text host = FromUtf8(queue.host);
    const bool hostSeen = std::any_of(hostsSeen.begin(), hostsSeen.end(),
                                      [&](const Text& seen) { return EqualsNoCase(seen, host); });
    Text name = Text(u"IP_").append(host);
    if (hostSeen) name.append(u"_").append(DecimalText(queue.port));
    else hostsSeen.push_back(host);
    const bool nameTaken =
        std::any_of(ports.begin(), ports.end(),
                    [&](const PortDirectory::TcpIpPort& port) { return port.name == name; });
    if (nameTaken) continue;
    ports.push_back(PortDirectory::TcpIpPort{name, queue.port, host});
  }
  return ports;
}

Text UsbPrinterPortName(uint32_t portNumber) {
  Text digits = DecimalText(portNumber);
  // Numbers are padded to at least three digits: 7 gives USB007, while 1234 stays USB1234.
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), u'0');
  return u"USB" + digits;
}
