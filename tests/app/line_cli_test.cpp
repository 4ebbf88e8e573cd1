// A line of printers flashed with one --ports run of the built program: simulated printers on
// ptys linked as COM names and on 127.0.0.1, some of them faulty.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>

#include "printer_sim.h"
#include "settings/settings_store.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Longer than any bound of these runs: a run still going then is one that never ends.
constexpr auto kNeverEnds = 120s;

// Fixture giving each test its own program-data folder (data) and helpers that build the command
// line, write the boot file and read back the summary and the saved settings.
class LineCli : public ::testing::Test {
 protected:
  // PROGRAMDATA sends the run's settings and files into the test's folder; CUPS_SERVER is pointed
  // at a path inside that same folder.
  std::map<std::string, std::string> Env() const {
    return {{"PROGRAMDATA", data.path()}, {"CUPS_SERVER", data.path() + "/no-scheduler.sock"}};
  }
  // The ptys live outside any umockdev testbed: the program runs on this machine's devices,
  // and the COM names reach the printers through their links.
  std::vector<std::string> Command(std::vector<std::string> args) const {
    // The built binary goes first, as argv[0]; args is taken by value, so the caller's list stays
    // as it was.
    args.insert(args.begin(), FWDL_DOWNLOAD_BINARY);
    return args;
  }
  std::string BootFile(size_t size) {
    std::string bytes(size, '\0');
    // Deterministic bytes: i * 131 changes every byte and i / 977 shifts the pattern every 977
    // bytes (i = 2 gives 262 & 0xFF = 6), so the returned copy can be hashed against what a
    // printer received.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    WriteFileBytes(data / "image.bot", bytes);
    return bytes;
  }
  // The summary row of `port`.
  static std::string Row(const std::string& summary, const std::string& port) {
    size_t at = summary.find("\n" + port + " ");
    if (at == std::string::npos) return {};
    // Steps past the newline so the row starts with the port; a last row without a newline runs to
    // the end of the text.
    ++at;
    return summary.substr(at, summary.find('\n', at) - at);
  }
  SettingsStore Stored() {
    SettingsStore stored;
    stored.Load(kSettingsFileName);
    return stored;
  }

  ScopedProgramData data;
};

struct Printer {
  std::unique_ptr<sim::PrinterSim> sim;
  std::string port;
  std::string endpoint;  // TCP only
};

TEST_F(LineCli, EightPrintersOneSilentOneHangingUpTheOthersFlashedIntact) {
  // The size is checked below as " 20000 " in each flashed row.
  const std::string image = BootFile(20000);
  {
    SettingsStore shared;
    const std::u16string earlier = u" 127.0.0.1:9";
    NetworkPortsBytes raw{};
    // Each ASCII char16 becomes its low byte at an even index with a zero high byte after it; raw
    // starts zeroed, so everything past the text stays zero.
    for (size_t i = 0; i < earlier.size(); ++i) raw[2 * i] = static_cast<uint8_t>(earlier[i]);
    shared.CopyNetworkPortsIn(raw.data());
    ASSERT_TRUE(shared.Save(kSettingsFileName));
  }
  // COM3..COM6 on ptys, five printers on 127.0.0.1; COM5 hangs up mid-image, the third TCP
  // printer answers nothing.
  std::vector<Printer> printers;
  for (int i = 0; i < 8; ++i) {
    sim::SimConfig config;
    // i == 2 is COM5, which hangs up after 8000 of the 20000 bytes.
    if (i == 2) config.faults.hangup_after = 8000;
    // i == 6 is the third TCP printer (i = 4, 5, 6).
    if (i == 6) config.faults.silent = true;
    Printer printer{std::make_unique<sim::PrinterSim>(config), {}, {}};
    if (i < 4) {
      printer.sim->StartPty(data.path(), 3 + i);
      printer.port = "COM" + std::to_string(3 + i);
    } else {
      // StartTcp returns the port it listens on, which becomes both the --ports entry and the
      // endpoint expected in the saved settings.
      printer.endpoint = "127.0.0.1:" + std::to_string(printer.sim->StartTcp());
      printer.port = printer.endpoint;
    }
    printers.push_back(std::move(printer));
  }
  std::string ports;
  for (const Printer& printer : printers) ports += (ports.empty() ? "" : ",") + printer.port;
  const std::string report = data / "junit.xml";

  const RunResult r = RunProgram(Command({"--ports=" + ports, "--report=" + report, "-readfile:" + (data / "image.bot"),
                                          "-s", "-flash", "-verify:2.18", "-exit"}),
                                 Env(), kNeverEnds);
  // Not every printer's revision matched.
  EXPECT_EQ(r.status, 0) << r.out << r.err;

  for (size_t i = 0; i < printers.size(); ++i) {
    const std::string row = Row(r.out, printers[i].port);
    SCOPED_TRACE(printers[i].port + ": " + row);
    const sim::SimReport got = printers[i].sim->Report();
    if (i == 2 || i == 6) {
      EXPECT_EQ(row.find(" ok "), std::string::npos);
      continue;
    }
    EXPECT_NE(row.find(" ok "), std::string::npos) << r.out;
    EXPECT_NE(row.find(" 20000 "), std::string::npos);
    // Waits up to 5 s for the simulator to report a finished image before its hash is compared.
    ASSERT_TRUE(printers[i].sim->WaitForImage(5000ms));
    EXPECT_EQ(printers[i].sim->Report().images.back().sha256_hex, sim::Sha256Hex(image));
  }
  EXPECT_EQ(printers[6].sim->Report().images.size(), 0u);

  const std::string xml = ReadFileBytes(report);
  // Eight test cases, two failures: COM5 and the silent TCP printer.
  EXPECT_NE(xml.find("tests=\"8\" failures=\"2\" errors=\"0\""), std::string::npos) << xml;
  for (const size_t failed : {2u, 6u}) {
    const size_t at = xml.find("name=\"" + printers[failed].port + "\"");
    ASSERT_NE(at, std::string::npos) << xml;
    // The first "<failure" after the test case's name must also be the first tag on the lines
    // after it, so the failure belongs to that test case and not to a later one.
    EXPECT_EQ(xml.find("<failure", at), xml.find("<", xml.find('\n', at) + 1)) << printers[failed].port;
  }

  // The earlier endpoint and every printer's endpoint, each once.
  const std::u16string endpoints = Stored().NetworkPortsText();
  // rfind(x, 0) == 0 is a starts-with test: the earlier endpoint stays at the front.
  EXPECT_EQ(endpoints.rfind(u" 127.0.0.1:9 ", 0), 0u) << ToUtf8(endpoints);
  for (const Printer& printer : printers) {
    if (printer.endpoint.empty()) continue;
    const std::u16string entry = u" " + FromUtf8(printer.endpoint);
    // Padding the text with a space bounds both ends of each entry; the second search, from at +
    // 1, proves the endpoint is stored only once.
    const size_t at = (endpoints + u" ").find(entry + u" ");
    EXPECT_NE(at, std::u16string::npos) << printer.endpoint;
    EXPECT_EQ((endpoints + u" ").find(entry + u" ", at + 1), std::u16string::npos) << printer.endpoint;
  }
}

TEST_F(LineCli, MergedEventsOffATerminalAndEveryMatchExitsOne) {
  BootFile(3000);
  std::vector<std::unique_ptr<sim::PrinterSim>> sims;
  std::string ports;
  for (int i = 0; i < 2; ++i) {
    sims.push_back(std::make_unique<sim::PrinterSim>());
    sims.back()->StartPty(data.path(), 3 + i);
    ports += (i ? ",COM" : "COM") + std::to_string(3 + i);
  }
  const RunResult r = RunProgram(
      Command({"--ports=" + ports, "--events=ndjson", "-readfile:" + (data / "image.bot"), "-s", "-flash", "-verify:2.18", "-exit"}),
      Env(), kNeverEnds);
  // Both printers match 2.18 here, so the status is 1, where the first test, with two failures,
  // expects 0.
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // The stream on standard output, the table beside it on standard error.
  for (const char* port : {"COM3", "COM4"}) {
    for (const char* event : {"start", "progress", "verify", "result", "exit"}) {
      const std::string tagged = std::string("\"event\":\"") + event + "\"";
      bool found = false;
      size_t at = 0;
      // Scans line by line and needs the event and the port on the same line, so interleaved
      // events of the two printers are told apart.
      for (size_t end; !found && (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = r.out.substr(at, end - at);
        found = line.find(tagged) != std::string::npos && line.find(std::string("\"port\":\"") + port + "\"") != std::string::npos;
      }
      EXPECT_TRUE(found) << port << " " << event << "\n" << r.out;
    }
  }
  EXPECT_NE(Row(r.err, "COM3").find(" ok "), std::string::npos) << r.err;
  // No table header on standard output keeps that stream pure event lines.
  EXPECT_EQ(r.out.find("PORT"), std::string::npos);
}

TEST_F(LineCli, InterruptAbortsEveryPrintersDownload) {
  // An 8 MiB image keeps each transfer far from done when the signal comes.
  BootFile(8u << 20);
  std::vector<std::unique_ptr<sim::PrinterSim>> sims;
  std::string ports;
  for (int i = 0; i < 3; ++i) {
    sim::SimConfig config;
    // Each printer stops reading after 100000 bytes, stalling its transfer mid-image.
    config.faults.stop_reading_after = 100000;
    sims.push_back(std::make_unique<sim::PrinterSim>(config));
    ports += (i ? "," : "") + std::string("127.0.0.1:") + std::to_string(sims.back()->StartTcp());
  }
  ChildProcess line(Command({"--ports=" + ports, "-readfile:" + (data / "image.bot"), "-flash", "-exit"}), Env());
  // A printer that took part of the image has its child inside the transfer.
  for (auto& printer : sims)
    ASSERT_TRUE(printer->WaitUntil([](const sim::SimReport& r) { return r.stopped_reading; }, 30000ms));
  line.Signal(SIGINT);
  const auto status = line.Wait(60000ms);
  ASSERT_TRUE(status.has_value()) << line.Stderr();
  // An interrupted run still exits 0, with every row marked aborted.
  EXPECT_EQ(*status, 0);
  for (const auto& printer : sims) {
    const std::string port = "127.0.0.1:" + std::to_string(printer->Port());
    EXPECT_NE(Row(line.Stdout(), port).find(" aborted "), std::string::npos) << line.Stdout() << line.Stderr();
  }
}

}  // namespace
