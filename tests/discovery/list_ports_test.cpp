/*
 * Checks how the app prints its port list. WritePortTable lays ports out as padded columns and
 * WritePortJson writes them as a JSON array. ListPorts joins a real system directory, a private
 * CUPS scheduler and emulated USB devices into one printed table. The table tests also pin how
 * control characters are shown: escaped when the third argument says a terminal, written unchanged
 * otherwise.
 */
#include "app/list_ports.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "comm/io_comm.h"
#include "discovery/mock_devices.h"
#include "discovery/private_cupsd.h"
#include "discovery/system_port_directory.h"
#include "support/temp_dir.h"

namespace {

// The USB details default to empty strings, and device is nullopt for a port without a device
// node.
ListedPort Port(const char16_t* name, const char* kind, std::optional<std::string> device,
                const char* usbId = "", const char* manufacturer = "", const char* model = "",
                const char* serial = "") {
  return ListedPort{name, kind, std::move(device), usbId, manufacturer, model, serial};
}

TEST(ListPortsOutput, Table) {
  const std::vector<ListedPort> ports = {
      Port(u"COM1:", "serial", "/dev/ttyACM0", "3a7f:2000", "Quillmor", "Test Printer 900", "QM1"),
      Port(u"IP_printer.example", "network", "printer.example:9100"),
      Port(u"LPT1:", "parallel", std::nullopt),
      Port(u"USB001", "usb", "/dev/usb/lp0", "1a2b:0101", "", "", ""),
  };
  std::ostringstream out;
  WritePortTable(ports, out);
  // Names pad to the longest name plus two: IP_printer.example has 18 characters, so the column is
  // 20. Devices pad to the longest device plus two: printer.example:9100 has 20, so the column is
  // 22. Kinds take ten columns. A row ends after its last non-empty column, and a missing device
  // prints as (not found).
  EXPECT_EQ(out.str(),
            "COM1:               serial    /dev/ttyACM0          3a7f:2000 Quillmor Test Printer 900, serial QM1\n"
            "IP_printer.example  network   printer.example:9100\n"
            "LPT1:               parallel  (not found)\n"
            "USB001              usb       /dev/usb/lp0          1a2b:0101\n");

  // An empty list prints a single message line instead of a table.
  std::ostringstream none;
  WritePortTable({}, none);
  EXPECT_EQ(none.str(), "No ports found.\n");

  // Names and USB strings with control characters: escaped on a terminal, exact in a pipe.
  const std::vector<ListedPort> odd = {
      Port(u"IP_\x1b[2J", "network", "h\xc2\x9b:9100", "3a7f:2000", "Make\x07", "", ""),
      Port(u"COM1:", "serial", "/dev/ttyS0"),
  };
  // With the terminal flag, control characters are written as visible escapes, and widths are
  // measured on the escaped text. IP_\x1b[2J becomes ten characters, so the name column is twelve.
  std::ostringstream terminal;
  WritePortTable(odd, terminal, true);
  EXPECT_EQ(terminal.str(),
            "IP_\\x1b[2J  network   h\\u009b:9100  3a7f:2000 Make\\x07\n"
            "COM1:       serial    /dev/ttyS0\n");
  // Without the flag the bytes pass through and widths count them raw. The seven-byte name
  // IP_\x1b[2J makes the name column nine, so COM1: gets four spaces.
  std::ostringstream pipe;
  WritePortTable(odd, pipe, false);
  EXPECT_EQ(pipe.str(),
            "IP_\x1b[2J  network   h\xc2\x9b:9100    3a7f:2000 Make\x07\n"
            "COM1:    serial    /dev/ttyS0\n");
}

TEST(ListPortsOutput, JsonEscapesEveryString) {
  const std::vector<ListedPort> ports = {
      Port(u"a\"b\\c", "driver", std::nullopt, "", "Tab\there", "bell\a", "\xc3\xa9"),
      Port(u"COM3:", "serial", "/dev/ttyS0"),
  };
  std::ostringstream out;
  WritePortJson(ports, out);
  // Parsing the output back checks that quotes, backslashes, tabs, control bytes and UTF-8 survive
  // the escaping, without tying the test to spacing.
  const auto parsed = nlohmann::json::parse(out.str());
  ASSERT_EQ(parsed.size(), 2u) << out.str();
  EXPECT_EQ(parsed[0]["name"], "a\"b\\c");
  EXPECT_EQ(parsed[0]["kind"], "driver");
  // A missing device and empty USB strings come out as JSON null, not as empty strings; COM3:'s
  // serial below is null for the same reason.
  EXPECT_TRUE(parsed[0]["device"].is_null());
  EXPECT_TRUE(parsed[0]["usbId"].is_null());
  EXPECT_EQ(parsed[0]["manufacturer"], "Tab\there");
  EXPECT_EQ(parsed[0]["model"], "bell\a");
  EXPECT_EQ(parsed[0]["serial"], "\xc3\xa9");
  EXPECT_EQ(parsed[1]["name"], "COM3:");
  EXPECT_EQ(parsed[1]["device"], "/dev/ttyS0");
  EXPECT_TRUE(parsed[1]["serial"].is_null());

  std::ostringstream none;
  WritePortJson({}, none);
  // Even with no ports the output is a valid JSON array.
  EXPECT_EQ(none.str(), "[]\n");
}

TEST(ListPorts, EveryKindWithItsDeviceAndDetails) {
  ASSERT_TRUE(MockDevices::PreloadActive()) << "run with libumockdev-preload";
  ScopedProgramData programData;
  MockDevices devices;
  devices.AddFromDataFile("composite_printer.umockdev");
  PrivateCupsd cupsd({PrivateCupsd::Queue{"office", "socket://127.0.0.1:9100"}});

  SettingsStore settings;
  NetworkPortsBytes bytes{};
  const std::string remembered = " 127.0.0.1:9100 com1: PRN";
  // Only the even bytes are set, so each ASCII character is the low byte of a UTF-16LE unit. The
  // list holds an endpoint, a lowercase com1: and PRN.
  for (size_t i = 0; i < remembered.size(); ++i) bytes[2 * i] = static_cast<uint8_t>(remembered[i]);
  settings.CopyNetworkPortsIn(bytes.data());
  SystemPortDirectory directory;
  IOComm port;
  port.SetSettings(&settings);
  port.SetDirectory(&directory);

  std::ostringstream out;
  EXPECT_EQ(ListPorts(port, false, out), 0);
  // COM1: shows once here, and the remembered com1: adds no row of its own. PRN, which has no
  // device, is listed as a driver port.
  EXPECT_EQ(out.str(),
            "COM1:           serial    /dev/ttyACM0    3a7f:2000 Quillmor Test Printer 900, serial QM0001\n"
            "USB001          usb       /dev/usb/lp0    3a7f:2000 Quillmor Test Printer 900, serial QM0001\n"
            "IP_127.0.0.1    network   127.0.0.1:9100\n"
            "127.0.0.1:9100  network   127.0.0.1:9100\n"
            "PRN             driver    (not found)\n");
  // The port object is left as it was.
  EXPECT_EQ(port.GetName(), u"COM2");
  EXPECT_EQ(port.GetKind(), PortKind::Serial);
}

}  // namespace
