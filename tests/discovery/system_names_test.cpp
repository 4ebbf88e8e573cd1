/*
 * Checks the pure naming and parsing helpers behind system port discovery, with no devices or
 * scheduler involved. Raw TCP queues become named ports, a USB printer number becomes its
 * spooler-style name, and socket device URIs are parsed into host and port. Each case is a table
 * of inputs and the exact output the helpers must give.
 */
#include <gtest/gtest.h>

#include "discovery/system_port_directory.h"
#include "platform/cups_ports_linux.h"

namespace {

using Strings = std::vector<std::string>;

TEST(SystemNames, TcpIpPortsNamedByHost) {
  const std::vector<SocketQueue> queues = {
      {"10.0.0.1", 9100}, {"10.0.0.12", 9100}, {"10.0.0.1", 9101},
      {"10.0.0.1", 9101},  // the same endpoint twice: one port
      {"Printer.example", 9100}, {"printer.EXAMPLE", 70000}, {"10.0.0.1", 9100},
  };
  const auto ports = NameTcpIpPorts(queues);
  Strings got;
  for (const auto& port : ports) {
    got.push_back(ToUtf8(port.name) + " " + ToUtf8(port.address.value_or(u"?")) + " " +
                  std::to_string(port.portNumber.value_or(0)));
  }
  EXPECT_EQ(got, (Strings{"IP_10.0.0.1 10.0.0.1 9100", "IP_10.0.0.12 10.0.0.12 9100",
                          "IP_10.0.0.1_9101 10.0.0.1 9101", "IP_Printer.example Printer.example 9100",
                          "IP_printer.EXAMPLE_70000 printer.EXAMPLE 70000",
                          "IP_10.0.0.1_9100 10.0.0.1 9100"}));
}

// Numbers are zero-padded to three digits, and wider numbers are written in full, as 1000 gives
// USB1000.
TEST(SystemNames, UsbPrinterPortNames) {
  EXPECT_EQ(UsbPrinterPortName(1), u"USB001");
  EXPECT_EQ(UsbPrinterPortName(12), u"USB012");
  EXPECT_EQ(UsbPrinterPortName(100), u"USB100");
  EXPECT_EQ(UsbPrinterPortName(1000), u"USB1000");
}

// A null host marks a URI the parser must reject. The accepted rows show that the scheme matches
// in any case, that a missing or empty port means 9100, and that user info, path, query and
// fragment are dropped. IPv6 brackets are removed, and ports above 65535 but within uint32 are
// kept. The rejected rows cover an unclosed bracket, a non-digit port, a port past uint32, an
// empty host and non-socket schemes.
TEST(SystemNames, SocketUris) {
  struct Row {
    const char* uri;
    const char* host;  // nullptr: not a raw TCP queue
    uint32_t port;
  } rows[] = {
      {"socket://10.0.0.5", "10.0.0.5", 9100},
      {"socket://10.0.0.5:9101", "10.0.0.5", 9101},
      {"SOCKET://10.0.0.5:", "10.0.0.5", 9100},
      {"socket://10.0.0.5:74636/?waiteof=false", "10.0.0.5", 74636},
      {"socket://user@printer.example:9100#x", "printer.example", 9100},
      {"socket://[::1]:9100", "::1", 9100},
      {"socket://[::1]", "::1", 9100},
      {"socket://[::1", nullptr, 0},
      {"socket://10.0.0.5:91a", nullptr, 0},
      {"socket://10.0.0.5:4294967296", nullptr, 0},
      {"socket://:9100", nullptr, 0},
      {"socket://", nullptr, 0},
      {"ipp://10.0.0.5/ipp/print", nullptr, 0},
      {"lpd://10.0.0.5/queue", nullptr, 0},
  };
  for (const Row& row : rows) {
    platform::CupsSocketQueue queue;
    const bool parsed = platform::ParseSocketUri(row.uri, queue);
    EXPECT_EQ(parsed, row.host != nullptr) << row.uri;
    if (parsed && row.host) {
      EXPECT_EQ(queue.host, row.host) << row.uri;
      EXPECT_EQ(queue.port, row.port) << row.uri;
      // The queue keeps the URI exactly as given, including its original case and any trailing
      // parts.
      EXPECT_EQ(queue.deviceUri, row.uri);
    }
  }
}

}  // namespace
