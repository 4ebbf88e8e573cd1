// The machine's TCP/IP ports from a private CUPS scheduler; no USB devices (empty testbed).
#include <gtest/gtest.h>

#include "discovery/mock_devices.h"
#include "discovery/port_list.h"
#include "discovery/private_cupsd.h"
#include "discovery/system_port_directory.h"
#include "support/temp_dir.h"

namespace {

using Strings = std::vector<std::string>;

// EXPECT_TRUE records a failed query but lets the test go on, comparing whatever names came back.
Strings Spooler(SystemPortDirectory& directory) {
  std::vector<Text> names;
  EXPECT_TRUE(directory.SpoolerPorts(names));
  Strings out;
  for (const Text& name : names) out.push_back(ToUtf8(name));
  return out;
}

Strings TcpIpTable(SystemPortDirectory& directory) {
  std::vector<PortDirectory::TcpIpPort> ports;
  EXPECT_TRUE(directory.TcpIpPorts(ports));
  Strings out;
  // A missing address or port prints as -, so one string holds all three fields of a record.
  for (const auto& port : ports) {
    out.push_back(ToUtf8(port.name) + " " + ToUtf8(port.address.value_or(u"-")) + " " +
                  (port.portNumber ? std::to_string(*port.portNumber) : "-"));
  }
  return out;
}

class CupsDirectory : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(MockDevices::PreloadActive()) << "run with libumockdev-preload"; }

  ScopedProgramData programData;
  // Empty unless a test adds a data file, so only WholeListFromEverySource sees USB devices.
  MockDevices devices;
  SystemPortDirectory directory;
};

TEST_F(CupsDirectory, RawTcpQueuesBecomeTcpIpPorts) {
  // The scheduler lists its queues by name; the ports follow that order.
  PrivateCupsd cupsd({
      {"alpha", "socket://127.0.0.1:9100"},
      {"beta", "socket://127.0.0.12"},
      {"delta", "socket://127.0.0.1:74636"},
      {"gamma", "socket://127.0.0.1:9101"},
      {"ipp-queue", "ipp://127.0.0.1:631/printers/x"},
      {"lpd-queue", "lpd://127.0.0.1/queue"},
  });

  // Only socket queues give ports; the ipp and lpd queues give none. A URI without a port gets
  // 9100 (beta), and a port of 9100 adds nothing to the name (alpha). Any other port is appended
  // after an underscore (gamma, delta), even one above 65535.
  EXPECT_EQ(TcpIpTable(directory),
            (Strings{"IP_127.0.0.1 127.0.0.1 9100", "IP_127.0.0.12 127.0.0.12 9100",
                     "IP_127.0.0.1_74636 127.0.0.1 74636", "IP_127.0.0.1_9101 127.0.0.1 9101"}));
  // The spooler's names are the TCP/IP port names, in the same order.
  EXPECT_EQ(Spooler(directory),
            (Strings{"IP_127.0.0.1", "IP_127.0.0.12", "IP_127.0.0.1_74636", "IP_127.0.0.1_9101"}));

  struct Row {
    const char16_t* name;
    const char* endpoint;
  } rows[] = {
      {u"IP_127.0.0.1", "127.0.0.1:9100"},
      {u"IP_127.0.0.12", "127.0.0.12:9100"},  // not captured by IP_127.0.0.1, listed first
      {u"IP_127.0.0.1_9101", "127.0.0.1:9101"},
      {u"IP_127.0.0.1_74636", "127.0.0.1:9100"},  // low 16 bits of 74636
      {u"IP_127.0.0.2", ""},
      {u"127.0.0.1:9100", "127.0.0.1:9100"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ToUtf8(ResolveNetworkPortName(&directory, row.name)), row.endpoint)
        << ToUtf8(row.name);
  }
}

TEST_F(CupsDirectory, NoSchedulerNoTcpIpPorts) {
  TempDir scratch;
  {
    PrivateCupsd cupsd({PrivateCupsd::Queue{"alpha", "socket://127.0.0.1:9100"}});
    // While the scheduler runs, the same directory finds its queue. That shows the empty answers
    // below come from the missing scheduler, not from the directory.
    EXPECT_EQ(Spooler(directory), (Strings{"IP_127.0.0.1"}));
  }
  // The scheduler asked a moment ago has gone: each listing asks afresh.
  for (const std::string& server : {scratch / "gone.sock", std::string("127.0.0.1:1")}) {
    ScopedEnv noScheduler("CUPS_SERVER", server);
    // Both a socket path with nothing behind it and an unreachable TCP address give empty answers
    // that still report success, since Spooler and TcpIpTable expect the query to succeed.
    EXPECT_EQ(Spooler(directory), Strings{}) << server;
    EXPECT_EQ(TcpIpTable(directory), Strings{}) << server;
    EXPECT_EQ(ResolveNetworkPortName(&directory, u"IP_127.0.0.1"), u"") << server;
  }
}

TEST_F(CupsDirectory, WholeListFromEverySource) {
  devices.AddFromDataFile("composite_printer.umockdev");
  PrivateCupsd cupsd({PrivateCupsd::Queue{"office", "socket://127.0.0.1:9100"}});
  NetworkPortsBytes bytes{};
  const std::string remembered = " 127.0.0.1:9100";
  // Each ASCII character goes into the low byte of its UTF-16LE unit; the high bytes stay zero
  // from the value-initialised buffer.
  for (size_t i = 0; i < remembered.size(); ++i) bytes[2 * i] = static_cast<uint8_t>(remembered[i]);
  SettingsStore settings;
  settings.CopyNetworkPortsIn(bytes.data());

  Strings names;
  for (int32_t k = 0; k < 50; ++k) {
    const Text name = ListPortName(&directory, settings, k);
    if (name.empty()) break;
    names.push_back(ToUtf8(name));
  }
  EXPECT_EQ(names, (Strings{"COM1:", "USB001", "IP_127.0.0.1", "COM1:", "127.0.0.1:9100"}));
}

}  // namespace
