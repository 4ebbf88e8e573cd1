// A station watching USB: the maker's virtual COM port emulated by umockdev, added and removed
// with uevents while the program watches. A printer that re-enumerates after its flash is not
// flashed again; a new one is.
#include <umockdev.h>

#include "watch_cli_fixture.h"

namespace {

using namespace watch_cli;

// Emulated USB devices: the maker's composite printer with its virtual COM port. The jobs here
// run a command line that never opens the port (the preload takes over ioctl() on the nodes it
// knows and its realpath() fails on a link that leads out of the testbed, so no printer can
// be reached through it): what is watched is which printer gets a job, and how often. The
// flash itself is watched over ptys and TCP.
class UsbBench {
 public:
  UsbBench() : testbed_(umockdev_testbed_new()) {}
  ~UsbBench() { g_object_unref(testbed_); }
  UsbBench(const UsbBench&) = delete;
  UsbBench& operator=(const UsbBench&) = delete;

  // Plugs a printer into USB port `usbPort` ("1-1"), its serial port as /dev/`tty`.
  void Plug(const std::string& usbPort, const std::string& serial, const std::string& tty) {
    const std::string usb = "/devices/pci0000:00/0000:00:14.0/usb1/" + usbPort;
    const int minor = minor_++;
    const std::string description =
        "P: " + usb + "/" + usbPort + ":1.0/tty/" + tty + "\nE: DEVNAME=/dev/" + tty +
        "\nE: SUBSYSTEM=tty\nE: MAJOR=166\nE: MINOR=" + std::to_string(minor) + "\n\n"
        "P: " + usb + "/" + usbPort + ":1.0\nE: DEVTYPE=usb_interface\nE: DRIVER=cdc_acm\nE: SUBSYSTEM=usb\n"
        "A: bInterfaceNumber=00\nA: bInterfaceClass=02\n\n"
        "P: " + usb + "\nE: DEVTYPE=usb_device\nE: DRIVER=usb\nE: SUBSYSTEM=usb\n"
        "A: idVendor=3a7f\nA: idProduct=2000\nA: serial=" + serial + "\nA: busnum=1\nA: devnum=" +
        std::to_string(minor + 2) + "\n\n";
    GError* error = nullptr;
    ASSERT_TRUE(umockdev_testbed_add_from_string(testbed_, description.c_str(), &error)) << (error ? error->message : "");
    umockdev_testbed_uevent(testbed_, ("/sys" + usb + "/" + usbPort + ":1.0/tty/" + tty).c_str(), "add");
  }

  void Unplug(const std::string& usbPort, const std::string& tty) {
    const std::string usb = "/sys/devices/pci0000:00/0000:00:14.0/usb1/" + usbPort;
    const std::string ttyPath = usb + "/" + usbPort + ":1.0/tty/" + tty;
    umockdev_testbed_uevent(testbed_, ttyPath.c_str(), "remove");
    umockdev_testbed_remove_device(testbed_, ttyPath.c_str());
    umockdev_testbed_remove_device(testbed_, (usb + "/" + usbPort + ":1.0").c_str());
    umockdev_testbed_remove_device(testbed_, usb.c_str());
  }

 private:
  UMockdevTestbed* testbed_;
  int minor_ = 0;
};

TEST_F(WatchCli, UsbPrinterResettingAfterItsJobIsNotTakenAgainANewOneIs) {
  UsbBench usb;  // sets UMOCKDEV_DIR, which the program inherits
  std::map<std::string, std::string> env = Env();
  env["LD_PRELOAD"] = "libumockdev-preload.so.0";
  ChildProcess program({FWDL_DOWNLOAD_BINARY, "--watch", "--watch-count=2", "--events=ndjson", "-s", "-delay:1", "-exit"},
                       env);

  usb.Plug("1-1", "QM0001", "ttyACM0");
  ASSERT_TRUE(WaitUntil([&] { return Count(program.Stdout(), "result") == 1; })) << program.Stderr();
  // Its reset: gone, and back under another tty name with the same serial number.
  usb.Unplug("1-1", "ttyACM0");
  ASSERT_TRUE(WaitUntil([&] { return Count(program.Stdout(), "printer_left") == 1; })) << program.Stdout();
  usb.Plug("1-1", "QM0001", "ttyACM1");
  ASSERT_TRUE(program.WaitForStderr("/dev/ttyACM1: serial QM0001 is back after its flash; not flashed again", kNeverEnds))
      << program.Stderr();
  // A new printer in another USB port gets its job.
  usb.Plug("1-2", "QM0002", "ttyACM2");
  ASSERT_EQ(program.Wait(kNeverEnds), 0) << program.Stderr();

  const std::string out = program.Stdout();
  const std::vector<std::string> arrived = Events(out, "printer_arrived");
  ASSERT_EQ(arrived.size(), 3u) << out;
  EXPECT_NE(arrived[0].find("\"port\":\"/dev/ttyACM0\",\"usb_identity\":\"serial QM0001\""), std::string::npos) << arrived[0];
  EXPECT_NE(arrived[1].find("\"port\":\"/dev/ttyACM1\",\"usb_identity\":\"serial QM0001\""), std::string::npos) << arrived[1];
  EXPECT_NE(arrived[2].find("\"port\":\"/dev/ttyACM2\",\"usb_identity\":\"serial QM0002\""), std::string::npos) << arrived[2];
  const std::vector<std::string> results = Events(out, "result");
  ASSERT_EQ(results.size(), 2u) << out;
  EXPECT_NE(results[0].find("\"port\":\"/dev/ttyACM0\""), std::string::npos) << results[0];
  EXPECT_NE(results[0].find("\"outcome\":\"ok\""), std::string::npos) << results[0];
  EXPECT_NE(results[1].find("\"port\":\"/dev/ttyACM2\""), std::string::npos) << results[1];
  EXPECT_NE(results[1].find("\"job\":2}"), std::string::npos) << results[1];
}

}  // namespace
