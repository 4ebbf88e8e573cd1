// Serial and parallel detection on devices emulated by umockdev (run under its preload).
#include <sys/stat.h>
#include <unistd.h>

#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_devices.h"
#include "platform/port_device.h"
#include "platform/tty_detect_linux.h"
#include "support/temp_dir.h"

using namespace platform;

namespace {

// Lets GText own strings that umockdev returns and free them with g_free.
struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFree>;

// Owns one reference to a umockdev testbed and drops it on destruction. Copying is deleted so that
// the reference is never dropped twice. Each builder method adds one sysfs device and returns its
// sysfs path, so the result can be given as the parent of the next device.
class Testbed {
 public:
  Testbed() : bed_(umockdev_testbed_new()) {}
  ~Testbed() { g_object_unref(bed_); }
  Testbed(const Testbed&) = delete;
  Testbed& operator=(const Testbed&) = delete;

  // The attributes are flattened name/value pairs that become sysfs files on the USB device, which
  // detection reads for vendor, product and serial.
  std::string UsbDevice(const char* name, const char* vendor, const char* product,
                        const char* maker, const char* model, const char* serial) {
    return Add("usb", name, "", {"idVendor", vendor, "idProduct", product, "manufacturer", maker,
                                 "product", model, "serial", serial},
               {"DEVTYPE", "usb_device"});
  }
  // The interface sits under the USB device, carrying its interface number and a driver link.
  std::string UsbInterface(const char* name, const std::string& parent, const char* number,
                           const char* driver) {
    const std::string path =
        Add("usb", name, parent, {"bInterfaceNumber", number}, {"DEVTYPE", "usb_interface"});
    SetDriver(path, driver);
    return path;
  }
  std::string Platform(const char* name, const char* driver) {
    const std::string path = Add("platform", name, "", {}, {});
    SetDriver(path, driver);
    return path;
  }
  // DEVNAME gives the tty its /dev node, which detection reports as the device node.
  std::string Tty(const char* name, const std::string& parent) {
    return Add("tty", name, parent, {}, {"DEVNAME", std::string("/dev/") + name});
  }
  std::string Printer(const char* name, const std::string& parent) {
    return Add("printer", name, parent, {}, {"DEVNAME", std::string("/dev/") + name});
  }
  // Takes umockdev's text record format; on failure the assertion shows the GError's message.
  void AddFromString(const char* description) {
    GError* error = nullptr;
    ASSERT_TRUE(umockdev_testbed_add_from_string(bed_, description, &error))
        << (error ? error->message : "");
  }
  // Returns the descriptor for the far end of an emulated node, which the test reads to see the
  // bytes written to the node.
  int HostEnd(const std::string& devnode) {
    return umockdev_testbed_get_dev_fd(bed_, devnode.c_str());
  }

 private:
  // umockdev takes both lists as arrays ending in a null pointer, so each vector gets one
  // appended; the strings stay owned by the caller's vectors during the call. An empty parent adds
  // a top-level device. On failure a test failure is recorded and an empty path is returned.
  std::string Add(const char* subsystem, const char* name, const std::string& parent,
                  const std::vector<std::string>& attributes,
                  const std::vector<std::string>& properties) {
    std::vector<const gchar*> attributeList;
    for (const auto& item : attributes) attributeList.push_back(item.c_str());
    attributeList.push_back(nullptr);
    std::vector<const gchar*> propertyList;
    for (const auto& item : properties) propertyList.push_back(item.c_str());
    propertyList.push_back(nullptr);
    GText path(umockdev_testbed_add_devicev(bed_, subsystem, name,
                                            parent.empty() ? nullptr : parent.c_str(),
                                            const_cast<gchar**>(attributeList.data()),
                                            const_cast<gchar**>(propertyList.data())));
    EXPECT_TRUE(path) << name;
    return path ? path.get() : "";
  }
  // The driver is a symlink attribute with a relative target, which is how detection learns a
  // device's driver name.
  void SetDriver(const std::string& path, const char* driver) {
    umockdev_testbed_set_attribute_link(bed_, path.c_str(), "driver",
                                        (std::string("../../bus/drivers/") + driver).c_str());
  }

  UMockdevTestbed* bed_;
};

class Detection : public ::testing::Test {
 protected:
  // Skips rather than fails when not under the preload, since umockdev calls would touch the real
  // system.
  void SetUp() override {
    if (!umockdev_in_mock_environment())
      GTEST_SKIP() << "run under umockdev's preload (ctest does)";
  }
};

// Returns nullptr when the name is absent; callers that dereference it rely on an earlier
// expectation that the name is present.
const SerialDeviceInfo* Find(const std::vector<SerialDeviceInfo>& found, const char* sysname) {
  for (const auto& info : found)
    if (info.sysname == sysname) return &info;
  return nullptr;
}

// Sorted, because the tests do not rely on the order of detection.
std::vector<std::string> Sysnames(const std::vector<SerialDeviceInfo>& found) {
  std::vector<std::string> names;
  for (const auto& info : found) names.push_back(info.sysname);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// The tty sits under an interface, which sits under a USB device. Detection fills in the driver
// and interface number from the interface and the USB details from the device.
TEST_F(Detection, UsbSerialPortCarriesItsUsbDetails) {
  Testbed bed;
  const auto usb = bed.UsbDevice("1-1", "3a7f", "2000", "Quillmor", "Printer Z", "SN0042");
  const auto usbInterface = bed.UsbInterface("1-1:1.0", usb, "00", "cdc_acm");
  const auto tty = bed.Tty("ttyACM0", usbInterface);

  const auto found = DetectSerialDevices();
  ASSERT_EQ(found.size(), 1u);
  const SerialDeviceInfo& info = found[0];
  EXPECT_EQ(info.devnode, "/dev/ttyACM0");
  EXPECT_EQ(info.sysname, "ttyACM0");
  EXPECT_EQ(info.sysPath, tty);
  EXPECT_EQ(info.driver, "cdc_acm");
  EXPECT_EQ(info.vendorId, "3a7f");
  EXPECT_EQ(info.productId, "2000");
  EXPECT_EQ(info.manufacturer, "Quillmor");
  EXPECT_EQ(info.product, "Printer Z");
  EXPECT_EQ(info.serial, "SN0042");
  EXPECT_EQ(info.usbInterface, "00");
  EXPECT_EQ(info.usbInterfacePath, usbInterface);
}

// A tty with no parent device (tty7) and a virtual one (ttyprintk) are both left out. Only the tty
// under a platform board counts.
TEST_F(Detection, TtysWithoutADeviceAreNoSerialPorts) {
  Testbed bed;
  bed.Tty("tty7", "");
  bed.AddFromString(
      "P: /devices/virtual/tty/ttyprintk\n"
      "N: ttyprintk\n"
      "E: DEVNAME=/dev/ttyprintk\n"
      "E: SUBSYSTEM=tty\n");
  const auto board = bed.Platform("fe201000.serial", "uart-pl011");
  bed.Tty("ttyAMA0", board);
  EXPECT_EQ(Sysnames(DetectSerialDevices()), std::vector<std::string>{"ttyAMA0"});
}

// Ttys of the serial8250 driver are kept only if a UART check passes. The default check fails on
// emulated nodes, so only ttyS4, under another driver, is found. With an injected check, only the
// two serial8250 nodes are asked about, and ttyS1 is accepted because the check says yes. A
// non-USB port has an empty vendor ID.
TEST_F(Detection, Serial8250PortsCountOnlyWithAUart) {
  Testbed bed;
  const auto legacy = bed.Platform("serial8250", "serial8250");
  bed.Tty("ttyS0", legacy);
  bed.Tty("ttyS1", legacy);
  const auto other = bed.Platform("serial-other", "dw-apb-uart");
  bed.Tty("ttyS4", other);

  // The emulated nodes answer no TIOCGSERIAL, as a port without a UART does.
  EXPECT_EQ(Sysnames(DetectSerialDevices()), std::vector<std::string>{"ttyS4"});
  std::vector<std::string> asked;
  const auto found = DetectSerialDevices([&](const std::string& devnode) {
    asked.push_back(devnode);
    return devnode == "/dev/ttyS1";
  });
  EXPECT_EQ(Sysnames(found), (std::vector<std::string>{"ttyS1", "ttyS4"}));
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyS1"}));
  EXPECT_EQ(Find(found, "ttyS1")->driver, "serial8250");
  EXPECT_EQ(Find(found, "ttyS1")->vendorId, "");
}

// Parallel detection reports the printer-class lp nodes by device path.
TEST_F(Detection, ParallelPrintersAreTheLpNodes) {
  Testbed bed;
  const auto parport = bed.Platform("parport_pc.956", "parport_pc");
  bed.Printer("lp0", parport);
  bed.Printer("lp1", parport);
  auto found = DetectParallelDevices();
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"/dev/lp0", "/dev/lp1"}));
}

TEST_F(Detection, ComNamesReachDetectedPortsAroundThePinnedOnes) {
  ScopedProgramData programData;
  Testbed bed;
  const auto usb = bed.UsbDevice("1-2", "0403", "6001", "FTDI", "FT232R", "A1");
  bed.Tty("ttyUSB0", bed.UsbInterface("1-2:1.0", usb, "00", "ftdi_sio"));
  const auto acm = bed.UsbDevice("1-3", "3a7f", "2000", "Quillmor", "Printer Z", "B2");
  bed.Tty("ttyACM0", bed.UsbInterface("1-3:1.0", acm, "00", "cdc_acm"));
  // Given with its node ("N:"), so that umockdev backs it with a pty the test can talk to.
  bed.AddFromString(
      "P: /devices/fe201000.serial\n"
      "E: SUBSYSTEM=platform\n"
      "L: driver=../../bus/platform/drivers/uart-pl011\n"
      "\n"
      "P: /devices/fe201000.serial/tty/ttyAMA0\n"
      "N: ttyAMA0\n"
      "E: DEVNAME=/dev/ttyAMA0\n"
      "E: SUBSYSTEM=tty\n");
  const auto parport = bed.Platform("parport_pc.956", "parport_pc");
  bed.Printer("lp0", parport);

  const std::string folder = programData.DosDevices();
  // mkdir creates only one level, so the enclosing folder is made before the DosDevices folder.
  ASSERT_EQ(mkdir((programData.path() + "/Quillmor").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(symlink("/dev/ttyACM0", (folder + "/com2").c_str()), 0);

  std::vector<std::pair<int, std::string>> serialMap;
  for (const auto& device : SerialPortMap()) serialMap.emplace_back(device.number, device.path);
  EXPECT_EQ(serialMap, (std::vector<std::pair<int, std::string>>{
                           {1, "/dev/ttyUSB0"}, {2, "/dev/ttyACM0"}, {3, "/dev/ttyAMA0"}}));

  struct Row {
    const char16_t* name;
    const char* path;
  };
  const Row rows[] = {{u"COM1", "/dev/ttyUSB0"}, {u"\\\\.\\COM3", "/dev/ttyAMA0"},
                      {u"COM12", nullptr},       {u"LPT1:", "/dev/lp0"},
                      {u"PRN", "/dev/lp0"},      {u"LPT2", nullptr},
                      {u"AUX", "/dev/ttyUSB0"}};
  for (const auto& row : rows) {
    std::string path;
    int err = 0;
    const bool found = ResolveDosDevice(row.name, path, err);
    EXPECT_EQ(found, row.path != nullptr) << ToUtf8(row.name);
    if (found) {
      EXPECT_EQ(path, row.path) << ToUtf8(row.name);
    } else {
      EXPECT_EQ(err, ENOENT) << ToUtf8(row.name);
    }
  }

  // The name opens the emulated port, and bytes reach its other end. (Shared: the testbed
  // answers TIOCEXCL with ENOTTY.)
  std::string path;
  int err = 0;
  ASSERT_TRUE(ResolveDosDevice(u"COM3", path, err));
  auto device = OpenDevice(path, Sharing::Shared, err);
  ASSERT_TRUE(device) << err;
  size_t written = 0;
  // Two bytes are written with a 1000 timeout, and the host end must then read exactly those two
  // bytes.
  ASSERT_TRUE(device->Write(reinterpret_cast<const uint8_t*>("\x1b?"), 2, 1000, written, err));
  const int hostEnd = bed.HostEnd("/dev/ttyAMA0");
  ASSERT_GE(hostEnd, 0);
  char buffer[8] = {};
  EXPECT_EQ(read(hostEnd, buffer, sizeof(buffer)), 2);
  EXPECT_EQ(std::string(buffer, 2), "\x1b?");
}
