// How often the ttys are walked: once for a whole listing and once for a whole headless run
// (list, start record, name resolution), counted through the platform's walk counter on
// emulated devices. A kept walk naming a device that has gone is walked again.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "app/list_ports.h"
#include "app/program_options.h"
#include "app/single_run.h"
#include "comm/io_comm.h"
#include "discovery/mock_devices.h"
#include "discovery/system_port_directory.h"
#include "platform/dos_devices.h"
#include "platform/kept_serial_devices.h"
#include "support/temp_dir.h"

namespace {

class SerialWalks : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(MockDevices::PreloadActive()) << "run with libumockdev-preload"; }

  std::string Resolve(const char16_t* name) {
    std::string path;
    int err = 0;
    return platform::ResolveDosDevice(name, path, err) ? path : "(none)";
  }

  ScopedProgramData programData;
  TempDir scratch;
  ScopedEnv noScheduler{"CUPS_SERVER", scratch / "no-scheduler.sock"};
};

TEST_F(SerialWalks, AListingWalksTheTtysOnce) {
  MockDevices devices;
  devices.AddFromDataFile("bench_machine.umockdev");
  SettingsStore settings;
  SystemPortDirectory directory;
  IOComm port;
  port.SetSettings(&settings);
  port.SetDirectory(&directory);

  const size_t before = platform::SerialDeviceWalks();
  const std::vector<ListedPort> listed = CollectListedPorts(port);
  EXPECT_EQ(platform::SerialDeviceWalks() - before, 1u);

  // Every COM name still has its device and details: the list, each name's device and its
  // USB details came from that one walk.
  int serial = 0;
  for (const ListedPort& entry : listed) {
    if (entry.kind != "serial") continue;
    ++serial;
    EXPECT_TRUE(entry.device.has_value()) << ToUtf8(entry.name);
  }
  EXPECT_EQ(serial, 10);
}

TEST_F(SerialWalks, AHeadlessRunWalksThemOnceAndAsksNoScheduler) {
  MockDevices devices;
  devices.AddFromDataFile("composite_printer.umockdev");
  ::unsetenv("CUPS_SERVER");  // every machine's default: asking would load the library
  const std::string eventsPath = scratch / "events";
  const int eventsFd = ::open(eventsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(eventsFd, 0);
  const std::string fdOption = "--events-fd=" + std::to_string(eventsFd);
  const char* argv[] = {"download", "--headless", "--events=ndjson", fdOption.c_str(), "-port:COM1", "-exit"};
  const ProgramOptions options = ParseProgramOptions(6, argv);
  PrepareCommandLine(options);

  const size_t before = platform::SerialDeviceWalks();
  EXPECT_EQ(RunHeadless(options), 0);
  ::close(eventsFd);
  // The start record resolved COM1, and the port list named it again.
  EXPECT_EQ(platform::SerialDeviceWalks() - before, 1u);
  std::istringstream events(ReadFileBytes(eventsPath));
  std::string first;
  std::getline(events, first);
  EXPECT_EQ(nlohmann::json::parse(first).value("device", ""), "/dev/ttyACM0") << first;
  EXPECT_EQ(::dlopen("libcups.so.2", RTLD_LAZY | RTLD_NOLOAD), nullptr);
}

TEST_F(SerialWalks, AKeptDeviceThatHasGoneIsLookedUpAgain) {
  const platform::KeptSerialDevices kept;
  const size_t before = platform::SerialDeviceWalks();
  {
    MockDevices devices;
    devices.AddFromDataFile("composite_printer.umockdev");
    EXPECT_EQ(Resolve(u"COM1"), "/dev/ttyACM0");
    EXPECT_EQ(Resolve(u"COM1:"), "/dev/ttyACM0");
    EXPECT_EQ(platform::SerialDeviceWalks() - before, 1u);
  }
  // The printer reset after its flash and came back as another tty: same COM number.
  MockDevices back;
  back.AddFromDataFile("composite_printer_back_as_acm1.umockdev");
  EXPECT_EQ(Resolve(u"COM1"), "/dev/ttyACM1");
  EXPECT_EQ(platform::SerialDeviceWalks() - before, 2u);
  EXPECT_EQ(Resolve(u"COM1"), "/dev/ttyACM1");
  EXPECT_EQ(platform::SerialDeviceWalks() - before, 2u);
  // A number the kept walk lacks is looked for once more, then not found.
  EXPECT_EQ(Resolve(u"COM2"), "(none)");
  EXPECT_EQ(platform::SerialDeviceWalks() - before, 3u);
}

TEST_F(SerialWalks, WithoutAKeepEveryQuestionWalks) {
  MockDevices devices;
  devices.AddFromDataFile("composite_printer.umockdev");
  const size_t before = platform::SerialDeviceWalks();
  EXPECT_EQ(Resolve(u"COM1"), "/dev/ttyACM0");
  EXPECT_EQ(Resolve(u"COM1"), "/dev/ttyACM0");
  EXPECT_EQ(platform::SerialDeviceWalks() - before, 2u);
}

}  // namespace
