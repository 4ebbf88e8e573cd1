// A station run of the built program: simulated printers that arrive, leave and come back on
// ptys linked as COM names, on 127.0.0.1, and as USB virtual COM ports emulated by umockdev
// (added and removed with uevents while the program watches). Each is flashed exactly once.
#include <gtest/gtest.h>
#include <signal.h>
#include <umockdev.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "printer_sim.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Longer than any bound of these runs: a run still going then is one that never ends.
constexpr auto kNeverEnds = 120s;

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kNeverEnds) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The event lines of one kind in an NDJSON stream.
std::vector<std::string> Events(const std::string& stream, const std::string& name) {
  std::vector<std::string> lines;
  const std::string tag = "\"event\":\"" + name + "\"";
  size_t at = 0;
  for (size_t end; (end = stream.find('\n', at)) != std::string::npos; at = end + 1)
    if (stream.substr(at, end - at).find(tag) != std::string::npos) lines.push_back(stream.substr(at, end - at));
  return lines;
}

size_t Count(const std::string& stream, const std::string& name) { return Events(stream, name).size(); }

class WatchCli : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(data / "locks"); }

  std::map<std::string, std::string> Env() const {
    return {{"PROGRAMDATA", data.path()},
            {"CUPS_SERVER", data.path() + "/no-scheduler.sock"},
            {"QUILLMOR_LOCK_FOLDER", (data / "locks").string()}};
  }
  std::vector<std::string> Command(std::vector<std::string> watchArgs) {
    std::string bytes(3000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    WriteFileBytes(data / "image.bot", bytes);
    watchArgs.insert(watchArgs.begin(), FWDL_DOWNLOAD_BINARY);
    for (const char* arg : {"--events=ndjson", "-flash", "-exit"}) watchArgs.push_back(arg);
    watchArgs.push_back("-readfile:" + (data / "image.bot").string());
    return watchArgs;
  }

  // A printer that has been flashed stays on its port: the station keeps asking it (idle
  // port) and never flashes it again.
  static void AskedAgainWithoutAFlash(sim::PrinterSim& printer) {
    ASSERT_TRUE(printer.WaitForImages(1, kNeverEnds));
    const int asked = printer.Report().boot_loader_rev_queries;
    ASSERT_TRUE(WaitUntil([&] { return printer.Report().boot_loader_rev_queries >= asked + 3; }));
    EXPECT_EQ(printer.Report().images.size(), 1u);
  }

  ScopedProgramData data;
};

TEST_F(WatchCli, ThreePrintersInSequenceOnOnePortEachFlashedOnce) {
  ChildProcess program(Command({"--watch", "--ports=COM3", "--watch-interval=0.1", "--watch-count=3"}), Env());
  for (size_t i = 0; i < 3; ++i) {
    sim::PrinterSim printer;
    printer.StartPty(data.path(), 3);
    ASSERT_TRUE(WaitUntil([&] { return Count(program.Stdout(), "result") == i + 1; })) << program.Stderr();
    if (i == 2) break;  // the third job ends the station
    AskedAgainWithoutAFlash(printer);
    printer.Stop();
    ASSERT_TRUE(WaitUntil([&] { return Count(program.Stdout(), "printer_left") == i + 1; })) << program.Stdout();
    EXPECT_EQ(printer.Report().images.size(), 1u);
  }
  ASSERT_EQ(program.Wait(kNeverEnds), 0) << program.Stderr();
  const std::string out = program.Stdout();
  EXPECT_EQ(Count(out, "printer_arrived"), 3u);
  const std::vector<std::string> results = Events(out, "result");
  ASSERT_EQ(results.size(), 3u);
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_NE(results[i].find("\"outcome\":\"ok\""), std::string::npos) << results[i];
    EXPECT_NE(results[i].find("\"port\":\"COM3\""), std::string::npos) << results[i];
    EXPECT_NE(results[i].find("\"job\":" + std::to_string(i + 1) + "}"), std::string::npos) << results[i];
  }
  // The summary (on standard error, the events having standard output) and the totals.
  EXPECT_NE(program.Stderr().find("done 3  failed 0"), std::string::npos) << program.Stderr();
}

TEST_F(WatchCli, TwoAtOnceOverPtyAndTcpAndTheNextOneAtTheFreedPort) {
  sim::PrinterSim onPty;
  onPty.StartPty(data.path(), 4);
  auto onTcp = std::make_unique<sim::PrinterSim>();
  const uint16_t tcpPort = onTcp->StartTcp();
  const std::string endpoint = "127.0.0.1:" + std::to_string(tcpPort);
  ChildProcess program(
      Command({"--watch", "--ports=COM4," + endpoint, "--watch-interval=0.1", "--watch-count=3"}), Env());
  ASSERT_TRUE(WaitUntil([&] { return Count(program.Stdout(), "result") == 2; })) << program.Stderr();
  AskedAgainWithoutAFlash(*onTcp);
  AskedAgainWithoutAFlash(onPty);

  onTcp.reset();
  ASSERT_TRUE(WaitUntil([&] { return Count(program.Stdout(), "printer_left") == 1; })) << program.Stdout();
  EXPECT_NE(Events(program.Stdout(), "printer_left")[0].find(endpoint), std::string::npos);
  sim::PrinterSim next;
  ASSERT_EQ(next.StartTcp(tcpPort), tcpPort);
  ASSERT_EQ(program.Wait(kNeverEnds), 0) << program.Stderr();
  EXPECT_EQ(next.Report().images.size(), 1u);
  EXPECT_EQ(onPty.Report().images.size(), 1u);
  const std::string out = program.Stdout();
  EXPECT_EQ(Count(out, "printer_arrived"), 3u);
  EXPECT_EQ(Count(out, "result"), 3u);
  EXPECT_NE(Events(out, "result").back().find(endpoint), std::string::npos);
}

TEST_F(WatchCli, SilentPortIsWaitingNotFailedAndCtrlCEndsTheStation) {
  sim::SimConfig config;
  config.faults.silent = true;
  sim::PrinterSim silent(config);
  silent.StartPty(data.path(), 5);
  ChildProcess program(Command({"--watch", "--ports=COM5,COM6", "--watch-interval=0.1"}), Env());
  // Several rounds of questions to a port that answers nothing and one with no device.
  ASSERT_TRUE(WaitUntil([&] { return silent.Report().boot_loader_rev_queries >= 3; }));
  program.Signal(SIGINT);
  ASSERT_EQ(program.Wait(kNeverEnds), 0) << program.Stderr();
  EXPECT_EQ(Count(program.Stdout(), "printer_arrived"), 0u);
  EXPECT_TRUE(silent.Report().images.empty());
  // No failure told about either port: the stop and the summary only.
  const std::string err = program.Stderr();
  EXPECT_EQ(err.find("COM5"), std::string::npos) << err;
  EXPECT_EQ(err.find("COM6"), std::string::npos) << err;
  EXPECT_NE(err.find("Stopping: no printer is started from now on"), std::string::npos) << err;
  EXPECT_NE(err.find("No printer arrived.\ndone 0  failed 0  0/h\n"), std::string::npos) << err;
}

// Emulated USB devices: the maker's composite printer with its virtual COM port, the tty's
// node linked to a simulated printer's pty.
class UsbBench {
 public:
  UsbBench() : testbed_(umockdev_testbed_new()) {}
  ~UsbBench() { g_object_unref(testbed_); }
  UsbBench(const UsbBench&) = delete;
  UsbBench& operator=(const UsbBench&) = delete;

  // Plugs a printer into USB port `usbPort` ("1-1"): its tty `tty` reaches `slave`.
  void Plug(const std::string& usbPort, const std::string& serial, const std::string& tty, const std::string& slave) {
    const std::string usb = "/devices/pci0000:00/0000:00:14.0/usb1/" + usbPort;
    const std::string description =
        "P: " + usb + "/" + usbPort + ":1.0/tty/" + tty + "\nN: " + tty + "\nE: DEVNAME=/dev/" + tty +
        "\nE: SUBSYSTEM=tty\nE: MAJOR=166\nE: MINOR=" + std::to_string(minor_++) + "\n\n"
        "P: " + usb + "/" + usbPort + ":1.0\nE: DEVTYPE=usb_interface\nE: DRIVER=cdc_acm\nE: SUBSYSTEM=usb\n"
        "A: bInterfaceNumber=00\nA: bInterfaceClass=02\n\n"
        "P: " + usb + "\nE: DEVTYPE=usb_device\nE: DRIVER=usb\nE: SUBSYSTEM=usb\n"
        "A: idVendor=3a7f\nA: idProduct=2000\nA: serial=" + serial + "\nA: busnum=1\nA: devnum=" +
        std::to_string(minor_ + 1) + "\n\n";
    GError* error = nullptr;
    ASSERT_TRUE(umockdev_testbed_add_from_string(testbed_, description.c_str(), &error)) << (error ? error->message : "");
    const std::string node = Root() + "/dev/" + tty;
    std::error_code ignored;
    fs::remove(node, ignored);
    fs::create_symlink(slave, node);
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
  std::string Root() const {
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    const std::string path = root;
    g_free(root);
    return path;
  }

  UMockdevTestbed* testbed_;
  int minor_ = 0;
};

TEST_F(WatchCli, UsbPrinterResettingAfterItsFlashIsNotFlashedAgainANewOneIs) {
  UsbBench usb;  // sets UMOCKDEV_DIR, which the program inherits
  sim::PrinterSim first, second;
  const std::string firstLine = first.StartPty();
  const std::string secondLine = second.StartPty();
  std::map<std::string, std::string> env = Env();
  env["LD_PRELOAD"] = "libumockdev-preload.so.0";
  ChildProcess program(Command({"--watch", "--watch-count=2"}), env);

  usb.Plug("1-1", "QM0001", "ttyACM0", firstLine);
  ASSERT_TRUE(WaitUntil([&] { return Count(program.Stdout(), "result") == 1; })) << program.Stderr();
  ASSERT_TRUE(first.WaitForImages(1, kNeverEnds));
  // Its reset: gone, and back under another tty name with the same serial number.
  usb.Unplug("1-1", "ttyACM0");
  ASSERT_TRUE(WaitUntil([&] { return Count(program.Stdout(), "printer_left") == 1; })) << program.Stdout();
  usb.Plug("1-1", "QM0001", "ttyACM1", firstLine);
  ASSERT_TRUE(program.WaitForStderr("serial QM0001 is back after its flash; not flashed again", kNeverEnds))
      << program.Stderr();
  // A new printer in another USB port is flashed.
  usb.Plug("1-2", "QM0002", "ttyACM2", secondLine);
  ASSERT_EQ(program.Wait(kNeverEnds), 0) << program.Stderr();

  EXPECT_EQ(first.Report().images.size(), 1u);
  EXPECT_EQ(second.Report().images.size(), 1u);
  const std::string out = program.Stdout();
  const std::vector<std::string> arrived = Events(out, "printer_arrived");
  ASSERT_EQ(arrived.size(), 3u) << out;
  EXPECT_NE(arrived[0].find("\"usb_identity\":\"serial QM0001\""), std::string::npos) << arrived[0];
  EXPECT_NE(arrived[1].find("\"port\":\"/dev/ttyACM1\""), std::string::npos) << arrived[1];
  const std::vector<std::string> results = Events(out, "result");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_NE(results[0].find("\"port\":\"/dev/ttyACM0\""), std::string::npos) << results[0];
  EXPECT_NE(results[1].find("\"port\":\"/dev/ttyACM2\""), std::string::npos) << results[1];
}

}  // namespace
