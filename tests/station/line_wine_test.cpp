// Line runs of the Windows build under Wine: one child process per printer, COM names reaching
// ptys through the prefix's dosdevices links, TCP printers on 127.0.0.1.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "printer_sim.h"
#include "settings/settings_store.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/wine_prefix.h"

namespace {

using namespace std::chrono_literals;

// Longer than any of these runs under Wine on a busy machine: a run still going then never ends.
constexpr auto kNeverEnds = 240s;

class WineLine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (WindowsProgram().empty()) GTEST_SKIP() << "no Windows build to run (make test-windows)";
    wine.emplace(data.path());
  }
  std::map<std::string, std::string> Env() const {
    std::map<std::string, std::string> env = {{"PROGRAMDATA", data.path()}};
    env.merge(wine->Env());
    return env;
  }
  std::vector<std::string> Command(std::vector<std::string> args) const {
    wine->MirrorDosDevices(data.DosDevices());
    args.insert(args.begin(), WindowsProgram());
    return wine->Command(args);
  }
  std::string BootFile(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    WriteFileBytes(data / "image.bot", bytes);
    return bytes;
  }
  static std::string Row(const std::string& summary, const std::string& port) {
    size_t at = summary.find("\n" + port + " ");
    if (at == std::string::npos) return {};
    ++at;
    return summary.substr(at, summary.find('\n', at) - at);
  }
  // TCP printers that stop reading part-way into an image: their children stay inside the
  // transfer until something ends them.
  std::string StalledPrinters(std::vector<std::unique_ptr<sim::PrinterSim>>& sims, int count) {
    std::string ports;
    for (int i = 0; i < count; ++i) {
      sim::SimConfig config;
      config.faults.stop_reading_after = 100000;
      sims.push_back(std::make_unique<sim::PrinterSim>(config));
      ports += (i ? "," : "") + std::string("127.0.0.1:") + std::to_string(sims.back()->StartTcp());
    }
    return ports;
  }
  static bool AllStopped(std::vector<std::unique_ptr<sim::PrinterSim>>& sims) {
    for (auto& printer : sims)
      if (!printer->WaitUntil([](const sim::SimReport& r) { return r.stopped_reading; }, 60000ms)) return false;
    return true;
  }

  ScopedProgramData data;
  std::optional<WinePrefix> wine;
};

TEST_F(WineLine, FourPrintersTwoOnComTwoOnTcpOneHangingUpMidImage) {
  const std::string image = BootFile(300000);
  {
    SettingsStore shared;
    const std::u16string earlier = u" 127.0.0.1:9";
    NetworkPortsBytes raw{};
    for (size_t i = 0; i < earlier.size(); ++i) raw[2 * i] = static_cast<uint8_t>(earlier[i]);
    shared.CopyNetworkPortsIn(raw.data());
    ASSERT_TRUE(shared.Save(kSettingsFileName));
  }
  // COM3 and COM4 on ptys; two printers on 127.0.0.1, the second resetting its connection
  // after 60 KB (paced, so that the image cannot hide in the connection's buffers).
  std::vector<std::unique_ptr<sim::PrinterSim>> sims;
  std::vector<std::string> ports;
  for (int i = 0; i < 4; ++i) {
    sim::SimConfig config;
    if (i == 3) {
      config.faults.hangup_after = 60000;
      config.faults.pace_bytes_per_second = 16000;
    }
    sims.push_back(std::make_unique<sim::PrinterSim>(config));
    if (i < 2) {
      sims.back()->StartPty(data.path(), 3 + i);
      ports.push_back("COM" + std::to_string(3 + i));
    } else {
      ports.push_back("127.0.0.1:" + std::to_string(sims.back()->StartTcp()));
    }
  }
  const std::string report = data / "junit.xml";
  const RunResult r = RunProgram(Command({"--ports=" + ports[0] + "," + ports[1] + "," + ports[2] + "," + ports[3],
                                          "--report=" + report, "--exit-codes=posix", "-readfile:" + (data / "image.bot"),
                                          "-s", "-flash", "-verify:2.18", "-exit"}),
                                 Env(), kNeverEnds);
  const std::string out = WithLinuxLineEnds(r.out);
  // The status of the one printer whose run failed: its transfer.
  EXPECT_EQ(r.status, 5) << r.out << r.err;
  for (size_t i = 0; i < 3; ++i) {
    const std::string row = Row(out, ports[i]);
    SCOPED_TRACE(ports[i] + ": " + row);
    EXPECT_NE(row.find(" ok "), std::string::npos) << out << r.err;
    EXPECT_NE(row.find(" 300000 "), std::string::npos);
    ASSERT_TRUE(sims[i]->WaitForImage(5000ms));
    EXPECT_EQ(sims[i]->Report().images.back().sha256_hex, sim::Sha256Hex(image));
  }
  EXPECT_EQ(Row(out, ports[3]).find(" ok "), std::string::npos) << out;
  EXPECT_NE(Row(out, ports[3]).find(" transfer_failed "), std::string::npos) << out;

  const std::string xml = ReadFileBytes(report);
  EXPECT_NE(xml.find("tests=\"4\" failures=\"1\" errors=\"0\""), std::string::npos) << xml;
  const size_t failed = xml.find("name=\"" + ports[3] + "\"");
  ASSERT_NE(failed, std::string::npos) << xml;
  EXPECT_EQ(xml.find("<failure", failed), xml.find("<", xml.find('\n', failed) + 1)) << xml;

  // The earlier endpoint and each TCP printer's, once each; the private copies are gone.
  SettingsStore stored;
  stored.Load(kSettingsFileName);
  const std::u16string endpoints = stored.NetworkPortsText() + u" ";
  EXPECT_EQ(endpoints.rfind(u" 127.0.0.1:9 ", 0), 0u) << ToUtf8(endpoints);
  for (size_t i = 2; i < 4; ++i) {
    const std::u16string entry = u" " + FromUtf8(ports[i]) + u" ";
    const size_t at = endpoints.find(entry);
    EXPECT_NE(at, std::u16string::npos) << ports[i] << " in " << ToUtf8(endpoints);
    EXPECT_EQ(endpoints.find(entry, at + 1), std::u16string::npos) << ports[i];
  }
  EXPECT_TRUE(std::filesystem::is_empty(data / "wine-temp"));
}

// Ctrl-C reaches each child once, as an abort request: each printer's download ends aborted
// (never "interrupted", which a second request would give, and never hanging, which none
// would). Sent twice, the second ends the children at once.
TEST_F(WineLine, AnInterruptReachesEveryChildOnce) {
  BootFile(8u << 20);
  std::vector<std::unique_ptr<sim::PrinterSim>> sims;
  const std::string ports = StalledPrinters(sims, 3);
  ChildProcess line(Command({"--ports=" + ports, "-readfile:" + (data / "image.bot"), "-flash", "-exit"}), Env());
  ASSERT_TRUE(AllStopped(sims)) << line.Stderr();
  line.Signal(SIGINT);
  const auto status = line.Wait(120000ms);
  ASSERT_TRUE(status.has_value()) << line.Stderr();
  EXPECT_EQ(*status, 0);
  const std::string out = WithLinuxLineEnds(line.Stdout());
  for (auto& printer : sims) {
    const std::string port = "127.0.0.1:" + std::to_string(printer->Port());
    EXPECT_NE(Row(out, port).find(" aborted "), std::string::npos) << out << line.Stderr();
  }
  EXPECT_NE(out.find("\nAborted: "), std::string::npos) << out;
  EXPECT_NE(line.Stderr().find("Abort requested for every printer"), std::string::npos) << line.Stderr();
}

// The parent killed outright: its job ends every child with it, so that no printer is left
// driven by a download nobody watches. The prefix empties (its server waits for the last
// process) although the children's stall limit is minutes away.
TEST_F(WineLine, NoChildOutlivesAKilledLineRun) {
  BootFile(8u << 20);
  std::vector<std::unique_ptr<sim::PrinterSim>> sims;
  const std::string ports = StalledPrinters(sims, 2);
  ChildProcess line(Command({"--ports=" + ports, "--stall-limit=600", "-readfile:" + (data / "image.bot"), "-flash", "-exit"}),
                    Env());
  ASSERT_TRUE(AllStopped(sims)) << line.Stderr();
  line.Signal(SIGKILL);
  // Its server ends once the last process of the prefix has (the parent's pipes stay open as
  // long as any child runs, so the run itself is not waited for).
  const char* wineserver = std::getenv("FWDL_WINESERVER");
  const RunResult settled = RunProgram({wineserver && *wineserver ? wineserver : "/usr/bin/wineserver", "-w"}, wine->Env(), 120000ms);
  EXPECT_EQ(settled.status, 0) << "a process of the prefix still runs";
  // Those left behind would hold the run's pipes until their stall limit.
  if (settled.status != 0) RunProgram({wineserver && *wineserver ? wineserver : "/usr/bin/wineserver", "-k"}, wine->Env(), 30000ms);
}

}  // namespace
