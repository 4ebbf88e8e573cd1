// Names from the port list opened through IOComm, down to the simulated printer: a spooler
// TCP/IP port served by a private cupsd, and a USB printer port whose emulated node is the
// printer's pty.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "comm/io_comm.h"
#include "discovery/mock_devices.h"
#include "discovery/port_list.h"
#include "discovery/private_cupsd.h"
#include "discovery/system_port_directory.h"
#include "printer_sim.h"
#include "support/temp_dir.h"

namespace {

// Sends the boot-loader revision query and collects the answer up to its carriage return.
std::string AskBootLoaderRevision(IOComm& port) {
  const uint8_t query[] = {0x00, 0x02, 0x42};
  if (!port.Output(query, sizeof query)) return "(write failed)";
  std::string answer;
  for (int reads = 0; reads < 50 && answer.find('\r') == std::string::npos; ++reads) {
    uint8_t buffer[16] = {};
    const int got = port.Input(buffer, sizeof buffer);
    answer.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(got > 0 ? got : 0));
  }
  return answer;
}

class OpenThroughDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MockDevices::PreloadActive()) << "run with libumockdev-preload";
    port.SetSettings(&settings);
    port.SetDirectory(&directory);
  }

  ScopedProgramData programData;
  MockDevices devices;
  SettingsStore settings;
  SystemPortDirectory directory;
  IOComm port;
};

TEST_F(OpenThroughDiscovery, SpoolerTcpIpPortReachesThePrinter) {
  sim::PrinterSim printer;
  const uint16_t simPort = printer.StartTcp();
  const std::string endpoint = "127.0.0.1:" + std::to_string(simPort);
  // The first queue of the host takes the short name; the printer sits behind the second.
  PrivateCupsd cupsd({PrivateCupsd::Queue{"a-other", "socket://127.0.0.1:9"},
                      PrivateCupsd::Queue{"b-sim", "socket://" + endpoint}});
  const Text name = u"IP_127.0.0.1_" + DecimalText(simPort);
  ASSERT_EQ(ListPortName(&directory, settings, 1), name);

  ASSERT_NE(port.Open(name, u"", true), 0);
  EXPECT_EQ(port.GetKind(), PortKind::Network);
  EXPECT_EQ(AskBootLoaderRevision(port), "2.05\r");
  port.Close();

  // The endpoint is remembered and offered from then on, after the spooler's ports.
  EXPECT_EQ(ListNetworkPortName(settings, 0), FromUtf8(endpoint));
  EXPECT_EQ(ListPortName(&directory, settings, 2), FromUtf8(endpoint));
}

TEST_F(OpenThroughDiscovery, UsbPrinterPortReachesThePrinter) {
  devices.AddFromDataFile("printers_lp1_enumerated_first.umockdev");
  sim::PrinterSim printer;
  const std::string slave = printer.StartPty();
  // The emulated node of lp1 becomes the printer's line.
  const std::string node = devices.DevPath("usb/lp1");
  std::filesystem::remove(node);
  std::filesystem::create_symlink(slave, node);

  ASSERT_EQ(ListPortName(&directory, settings, 1), u"USB002");
  ASSERT_NE(port.Open(u"USB002", u"", true), 0) << ToUtf8(port.GetLastError());
  EXPECT_EQ(port.GetKind(), PortKind::UsbPrint);
  EXPECT_EQ(port.UsbDevicePath, u"/dev/usb/lp1");
  EXPECT_EQ(AskBootLoaderRevision(port), "2.05\r");
  port.Close();
  EXPECT_EQ(printer.Report().boot_loader_rev_queries, 1);
}

TEST_F(OpenThroughDiscovery, UnpluggedUsbPrinterFailsTheOpen) {
  EXPECT_EQ(port.Open(u"USB001", u"", true), 0);
  EXPECT_FALSE(port.IsOpen());
}

}  // namespace
