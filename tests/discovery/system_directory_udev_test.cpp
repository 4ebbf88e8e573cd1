// The machine's port directory over emulated USB devices (umockdev), with no scheduler.
#include <gtest/gtest.h>

#include <filesystem>

#include "discovery/mock_devices.h"
#include "discovery/port_list.h"
#include "discovery/system_port_directory.h"
#include "support/temp_dir.h"

namespace {

using Strings = std::vector<std::string>;
using Instances = std::vector<std::optional<uint32_t>>;

// Each test gets a fresh fixture, and members are built in declaration order, so the program-data
// folder, the scratch folder and the CUPS_SERVER setting are all in place before `directory` is
// constructed. CUPS_SERVER names a socket path inside the scratch folder that the test never
// creates, so no scheduler answers the directory.
class UdevDirectory : public ::testing::Test {
 protected:
  // Without the preload library the emulated devices are not seen, so the test fails at once with
  // a hint rather than giving misleading port lists.
  void SetUp() override { ASSERT_TRUE(MockDevices::PreloadActive()) << "run with libumockdev-preload"; }

  // Failure of SpoolerPorts is recorded but not fatal; whatever names were gathered are still
  // converted to UTF-8 and returned.
  Strings Spooler() {
    std::vector<Text> names;
    EXPECT_TRUE(directory.SpoolerPorts(names));
    Strings out;
    for (const Text& name : names) out.push_back(ToUtf8(name));
    return out;
  }
  // Reads ListPortName by index until it gives an empty name; the cap of 50 keeps the loop finite
  // if the list never ends.
  Strings List() {
    Strings out;
    for (int32_t k = 0; k < 50; ++k) {
      const Text name = ListPortName(&directory, settings, k);
      if (name.empty()) break;
      out.push_back(ToUtf8(name));
    }
    return out;
  }
  // Folds a failed lookup into the string "(none)" so each expectation is a single string
  // comparison.
  std::string UsbPath(const char16_t* portName) {
    Text path;
    return FindUsbPrinterPath(&directory, portName, path) ? ToUtf8(path) : "(none)";
  }

  ScopedProgramData programData;
  TempDir scratch;
  // The path is built from `scratch`, which is declared just above and so already exists.
  ScopedEnv noScheduler{"CUPS_SERVER", scratch / "no-scheduler.sock"};
  MockDevices devices;
  SystemPortDirectory directory;
  SettingsStore settings;
};

// One composite device yields one serial instance numbered 1 and one printer node, lp0. The
// spooler offers COM1: and USB001, and the USB serial source adds its own COM1: after them. USB002
// finds nothing because only one printer interface exists, and with no scheduler the TCP/IP list
// succeeds but is empty.
TEST_F(UdevDirectory, CompositePrinterOffersItsSerialAndPrinterPorts) {
  devices.AddFromDataFile("composite_printer.umockdev");

  EXPECT_EQ(directory.UsbSerialInstances(), (Instances{1}));
  EXPECT_EQ(Spooler(), (Strings{"COM1:", "USB001"}));
  // The selector drops the second COM1: as equal ignoring case.
  EXPECT_EQ(List(), (Strings{"COM1:", "USB001", "COM1:"}));
  EXPECT_EQ(UsbPath(u"USB001"), "/dev/usb/lp0");
  EXPECT_EQ(UsbPath(u"USB002"), "(none)");

  std::vector<PortDirectory::TcpIpPort> tcpIp;
  EXPECT_TRUE(directory.TcpIpPorts(tcpIp));
  EXPECT_TRUE(tcpIp.empty());
}

// A com7 link to /dev/ttyACM0 in the DosDevices folder pins the composite's serial node to 7, so
// its instance and both COM entries in the list read COM7: instead of COM1:.
TEST_F(UdevDirectory, PinnedComNumberOfTheVirtualSerialPort) {
  devices.AddFromDataFile("composite_printer.umockdev");
  std::filesystem::create_directories(programData.DosDevices());
  std::filesystem::create_symlink("/dev/ttyACM0", programData.DosDevices() + "/com7");

  EXPECT_EQ(directory.UsbSerialInstances(), (Instances{7}));
  EXPECT_EQ(List(), (Strings{"COM7:", "USB001", "COM7:"}));
}

// The two data files hold the same printers in opposite enumeration order; in both, USB001 maps to
// lp0 and USB002 to lp1, so the number follows the node and not the order seen.
TEST_F(UdevDirectory, UsbPrinterNumberWhateverTheEnumerationOrder) {
  for (const char* file :
       {"printers_lp1_enumerated_first.umockdev", "printers_lp0_enumerated_first.umockdev"}) {
    MockDevices bed;
    bed.AddFromDataFile(file);
    EXPECT_EQ(Spooler(), (Strings{"USB001", "USB002"})) << file;
    EXPECT_EQ(UsbPath(u"USB001"), "/dev/usb/lp0") << file;
    EXPECT_EQ(UsbPath(u"USB002"), "/dev/usb/lp1") << file;
    EXPECT_EQ(UsbPath(u"USB003"), "(none)") << file;
    EXPECT_TRUE(directory.UsbSerialInstances().empty()) << file;
  }
}

// Instances are listed in device order, and an interface with no tty gives an empty instance. When
// it comes first (nullopt, 1), index 0 has no name, so the list stops before COM1 at index 1. When
// it comes second (1, nullopt), COM1: appears once from the USB source before the list ends.
TEST_F(UdevDirectory, InterfaceWithoutTtyEndsTheUsbSerialSource) {
  {
    MockDevices bed;
    bed.AddFromDataFile("composite_first_without_tty.umockdev");
    EXPECT_EQ(directory.UsbSerialInstances(), (Instances{std::nullopt, 1}));
    EXPECT_EQ(ListUsbComPortName(&directory, 0), u"");
    EXPECT_EQ(ListUsbComPortName(&directory, 1), u"COM1");
    // Only the namespace's own COM1: is offered; the USB source ends at the first instance.
    EXPECT_EQ(List(), (Strings{"COM1:"}));
  }
  {
    MockDevices bed;
    bed.AddFromDataFile("composite_second_without_tty.umockdev");
    EXPECT_EQ(directory.UsbSerialInstances(), (Instances{1, std::nullopt}));
    EXPECT_EQ(List(), (Strings{"COM1:", "COM1:"}));
  }
}

// Within a hold, repeated lists and the path lookup agree with the look taken when the hold began.
TEST_F(UdevDirectory, HoldGivesTheSameAnswersFromOneLook) {
  devices.AddFromDataFile("composite_printer.umockdev");
  const Strings before = List();
  ASSERT_EQ(before, (Strings{"COM1:", "USB001", "COM1:"}));
  {
    PortDirectoryHold hold(&directory);
    EXPECT_EQ(List(), before);
    EXPECT_EQ(List(), before);
    EXPECT_EQ(UsbPath(u"USB001"), "/dev/usb/lp0");
  }

  // A look taken before a hold is not reused in it, nor one taken in a hold after it.
  EXPECT_EQ(List(), before);
  // The expectations show that only the devices of the latest MockDevices are seen, here two
  // printers and no composite.
  MockDevices changed;
  changed.AddFromDataFile("printers_lp0_enumerated_first.umockdev");
  {
    PortDirectoryHold hold(&directory);
    EXPECT_EQ(List(), (Strings{"USB001", "USB002"}));
    MockDevices unplugged;
    // A MockDevices built inside the hold does not change the hold's answers.
    EXPECT_EQ(UsbPath(u"USB002"), "/dev/usb/lp1");  // still the hold's look
  }
  MockDevices unplugged;
  // After the hold, a fresh look with `unplugged` as the latest MockDevices gives an empty list.
  EXPECT_EQ(List(), Strings{});
}

// With no devices, every source still reports success, just with nothing in it.
TEST_F(UdevDirectory, NothingPlugged) {
  EXPECT_TRUE(directory.UsbSerialInstances().empty());
  std::vector<PortDirectory::UsbPrinterInterface> printers;
  EXPECT_TRUE(directory.UsbPrinterInterfaces(printers));
  EXPECT_TRUE(printers.empty());
  EXPECT_EQ(UsbPath(u"USB001"), "(none)");
}

}  // namespace
