// A line of printers flashed with one --ports run of the built program: simulated printers on
// ptys linked as COM names and on 127.0.0.1, some of them faulty.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "discovery/private_cupsd.h"
#include "printer_sim.h"
#include "settings/settings_store.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The processes whose command line holds `text` (its arguments joined by spaces).
std::vector<pid_t> ProcessesWith(const std::string& text) {
  std::vector<pid_t> found;
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(it->path() / "cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (char& c : line)
      if (c == '\0') c = ' ';
    if (line.find(text) != std::string::npos && std::stol(name) != ::getpid()) found.push_back(std::stoi(name));
  }
  return found;
}

// Waits until `done` holds, looking again every few milliseconds.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& needle) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    if (text.compare(at, end - at, needle) == 0 || text.substr(at, end - at).find(needle) != std::string::npos)
      lines.push_back(text.substr(at, end - at));
  return lines;
}

// Longer than any bound of these runs: a run still going then is one that never ends.
constexpr auto kNeverEnds = 120s;

class LineCli : public ::testing::Test {
 protected:
  std::map<std::string, std::string> Env() const {
    return {{"PROGRAMDATA", data.path()}, {"CUPS_SERVER", data.path() + "/no-scheduler.sock"}};
  }
  // The ptys live outside any umockdev testbed: the program runs on this machine's devices,
  // and the COM names reach the printers through their links.
  std::vector<std::string> Command(std::vector<std::string> args) const {
    args.insert(args.begin(), FWDL_DOWNLOAD_BINARY);
    return args;
  }
  std::string BootFile(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    WriteFileBytes(data / "image.bot", bytes);
    return bytes;
  }
  // The summary row of `port`.
  static std::string Row(const std::string& summary, const std::string& port) {
    size_t at = summary.find("\n" + port + " ");
    if (at == std::string::npos) return {};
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
  const std::string image = BootFile(20000);
  {
    SettingsStore shared;
    const std::u16string earlier = u" 127.0.0.1:9";
    NetworkPortsBytes raw{};
    for (size_t i = 0; i < earlier.size(); ++i) raw[2 * i] = static_cast<uint8_t>(earlier[i]);
    shared.CopyNetworkPortsIn(raw.data());
    ASSERT_TRUE(shared.Save(kSettingsFileName));
  }
  // COM3..COM6 on ptys, five printers on 127.0.0.1; COM5 hangs up mid-image, the third TCP
  // printer answers nothing.
  std::vector<Printer> printers;
  for (int i = 0; i < 8; ++i) {
    sim::SimConfig config;
    if (i == 2) config.faults.hangup_after = 8000;
    if (i == 6) config.faults.silent = true;
    Printer printer{std::make_unique<sim::PrinterSim>(config), {}, {}};
    if (i < 4) {
      printer.sim->StartPty(data.path(), 3 + i);
      printer.port = "COM" + std::to_string(3 + i);
    } else {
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
    ASSERT_TRUE(printers[i].sim->WaitForImage(5000ms));
    EXPECT_EQ(printers[i].sim->Report().images.back().sha256_hex, sim::Sha256Hex(image));
  }
  EXPECT_EQ(printers[6].sim->Report().images.size(), 0u);

  const std::string xml = ReadFileBytes(report);
  EXPECT_NE(xml.find("tests=\"8\" failures=\"2\" errors=\"0\""), std::string::npos) << xml;
  for (const size_t failed : {2u, 6u}) {
    const size_t at = xml.find("name=\"" + printers[failed].port + "\"");
    ASSERT_NE(at, std::string::npos) << xml;
    EXPECT_EQ(xml.find("<failure", at), xml.find("<", xml.find('\n', at) + 1)) << printers[failed].port;
  }

  // The earlier endpoint and every printer's endpoint, each once.
  const std::u16string endpoints = Stored().NetworkPortsText();
  EXPECT_EQ(endpoints.rfind(u" 127.0.0.1:9 ", 0), 0u) << ToUtf8(endpoints);
  for (const Printer& printer : printers) {
    if (printer.endpoint.empty()) continue;
    const std::u16string entry = u" " + FromUtf8(printer.endpoint);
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
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // The stream on standard output, the table beside it on standard error.
  for (const char* port : {"COM3", "COM4"}) {
    for (const char* event : {"start", "progress", "verify", "result", "exit"}) {
      const std::string tagged = std::string("\"event\":\"") + event + "\"";
      bool found = false;
      size_t at = 0;
      for (size_t end; !found && (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = r.out.substr(at, end - at);
        found = line.find(tagged) != std::string::npos && line.find(std::string("\"port\":\"") + port + "\"") != std::string::npos;
      }
      EXPECT_TRUE(found) << port << " " << event << "\n" << r.out;
    }
  }
  EXPECT_NE(Row(r.err, "COM3").find(" ok "), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("PORT"), std::string::npos);
}

// An interrupt ends a line run as aborted, whichever signal, whichever table, and even when
// the reader of its events has stopped reading (a pipe that is full).
TEST_F(LineCli, InterruptAbortsEveryPrintersDownloadAndTheLineReportsAborted) {
  BootFile(8u << 20);
  const struct {
    const char* name;
    int signal;
    std::vector<std::string> options;
    int status;
  } rows[] = {
      {"classic, SIGINT", SIGINT, {}, 0},
      {"posix, SIGTERM, events into a full pipe", SIGTERM, {"--exit-codes=posix", "--events=ndjson", "--events-fd=5"}, 7},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::unique_ptr<sim::PrinterSim>> sims;
    std::string ports;
    for (int i = 0; i < 3; ++i) {
      sim::SimConfig config;
      config.faults.stop_reading_after = 100000;
      sims.push_back(std::make_unique<sim::PrinterSim>(config));
      ports += (i ? "," : "") + std::string("127.0.0.1:") + std::to_string(sims.back()->StartTcp());
    }
    // A FIFO held open by us and never read, its buffer as small as the system allows.
    const std::string fifo = data / "events.fifo";
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int unread = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(unread, 0);
    ::fcntl(unread, F_SETPIPE_SZ, 4096);
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec 5>\"$0\" && exec \"$@\"", fifo, FWDL_DOWNLOAD_BINARY,
                                     "--ports=" + ports, "-readfile:" + (data / "image.bot"), "-flash", "-exit"};
    argv.insert(argv.end(), row.options.begin(), row.options.end());
    ChildProcess line(argv, Env());
    // A printer that took part of the image has its child inside the transfer.
    for (auto& printer : sims)
      ASSERT_TRUE(printer->WaitUntil([](const sim::SimReport& r) { return r.stopped_reading; }, 30000ms));
    line.Signal(row.signal);
    const auto status = line.Wait(60000ms);
    ::close(unread);
    ASSERT_TRUE(status.has_value()) << line.Stderr();
    EXPECT_EQ(*status, row.status) << line.Stdout() << line.Stderr();
    for (const auto& printer : sims) {
      const std::string port = "127.0.0.1:" + std::to_string(printer->Port());
      EXPECT_NE(Row(line.Stdout(), port).find(" aborted "), std::string::npos) << line.Stdout() << line.Stderr();
    }
    EXPECT_NE(line.Stdout().find("\nAborted: "), std::string::npos) << line.Stdout();
  }
}

// Two names of one printer would get two downloads at once: refused before any child starts.
TEST_F(LineCli, TwoNamesOfOnePrinterAreRefusedBeforeAnyByte) {
  BootFile(2000);
  sim::PrinterSim pty;
  const std::string slave = pty.StartPty(data.path(), 3);
  fs::create_symlink(fs::read_symlink(data.DosDevices() + "/com3"), data.DosDevices() + "/com4");
  fs::create_symlink(slave, data / "printer-link");
  sim::PrinterSim tcp;
  const std::string endpoint = "127.0.0.1:" + std::to_string(tcp.StartTcp());
  PrivateCupsd cupsd({PrivateCupsd::Queue{"lab", "socket://" + endpoint}});
  const struct {
    std::string ports, first, second;
  } rows[] = {
      {"COM3,COM4", "COM3", "COM4"},
      {"COM3," + data / "printer-link", "COM3", data / "printer-link"},
      {data / "printer-link," + slave, data / "printer-link", slave},
      {endpoint + ",COM3," + endpoint, endpoint, endpoint},
      {"IP_127.0.0.1," + endpoint, "IP_127.0.0.1", endpoint},
      {"COM9,com9", "COM9", "com9"},
  };
  for (const auto& row : rows) {
    const RunResult r = RunProgram(Command({"--ports=" + row.ports, "-readfile:" + (data / "image.bot"), "-s", "-flash", "-exit"}),
                                   {{"PROGRAMDATA", data.path()}, {"CUPS_SERVER", cupsd.SocketPath()}}, kNeverEnds);
    EXPECT_EQ(r.status, 2) << row.ports << "\n" << r.out << r.err;
    const std::vector<std::string> said = LinesWith(r.err, "name the same printer");
    ASSERT_EQ(said.size(), 1u) << row.ports << "\n" << r.err;
    EXPECT_NE(said[0].find(row.first + " "), std::string::npos) << said[0];
    EXPECT_NE(said[0].find(" and " + row.second + " "), std::string::npos) << said[0];
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(pty.Report().bytes_received, 0u);
  EXPECT_EQ(tcp.Report().sessions, 0);
}

TEST_F(LineCli, AReportThatCannotBeWrittenIsRefusedBeforeAnyByte) {
  BootFile(2000);
  sim::PrinterSim tcp;
  const std::string endpoint = "127.0.0.1:" + std::to_string(tcp.StartTcp());
  fs::create_directories(data / "folder.xml");
  for (const std::string& report : {data / "missing/junit.xml", data / "folder.xml"}) {
    const RunResult r = RunProgram(Command({"--ports=" + endpoint, "--report=" + report, "-readfile:" + (data / "image.bot"),
                                            "-s", "-flash", "-exit"}),
                                   Env(), kNeverEnds);
    EXPECT_EQ(r.status, 2) << report << "\n" << r.out << r.err;
    EXPECT_EQ(r.err.rfind("download: " + report + ": cannot write the report there: ", 0), 0u) << r.err;
  }
  EXPECT_EQ(tcp.Report().sessions, 0);
}

// A child that stops telling anything (stopped, a driver that hangs) is ended and reported hung;
// the run still ends with its summary, report and events.
TEST_F(LineCli, AStoppedChildIsReportedHungAndTheRunEnds) {
  BootFile(8u << 20);
  sim::SimConfig config;
  config.faults.stop_reading_after = 100000;
  sim::PrinterSim printer(config);
  const std::string endpoint = "127.0.0.1:" + std::to_string(printer.StartTcp());
  const std::string report = data / "junit.xml";
  auto env = Env();
  // Longer than the quiet start of a run, far shorter than the 30 s of a real line.
  env["FWDL_LINE_HUNG_MARGIN_MS"] = "8000";
  ChildProcess line(Command({"--ports=" + endpoint, "--report=" + report, "--events=ndjson", "--stall-limit=1",
                             "-readfile:" + (data / "image.bot"), "-flash", "-exit"}),
                    env);
  ASSERT_TRUE(printer.WaitUntil([](const sim::SimReport& r) { return r.bytes_received > 0; }, 30000ms))
      << line.Stdout() << line.Stderr();
  const std::vector<pid_t> children = ProcessesWith("-port:" + endpoint + " ");
  ASSERT_EQ(children.size(), 1u);
  ASSERT_EQ(::kill(children[0], SIGSTOP), 0);
  const auto status = line.Wait(60000ms);
  ASSERT_TRUE(status.has_value()) << line.Stderr();
  EXPECT_NE(line.Stderr().find("download: " + endpoint + ": its process reported nothing for "), std::string::npos)
      << line.Stderr();
  EXPECT_NE(Row(line.Stderr(), endpoint).find(" hung "), std::string::npos) << line.Stderr();
  const std::vector<std::string> results = LinesWith(line.Stdout(), "\"event\":\"result\"");
  ASSERT_EQ(results.size(), 1u) << line.Stdout();
  EXPECT_NE(results[0].find("\"reason\":\"hung\""), std::string::npos) << results[0];
  EXPECT_NE(results[0].find("\"port\":\"" + endpoint + "\""), std::string::npos) << results[0];
  EXPECT_NE(ReadFileBytes(report).find("<error message=\"hung\""), std::string::npos) << ReadFileBytes(report);
  EXPECT_TRUE(ProcessesWith("-port:" + endpoint + " ").empty());
}

// Line runs at the same time each merge under the lock: no endpoint is lost.
TEST_F(LineCli, LineRunsAtTheSameTimeKeepEveryEndpoint) {
  constexpr int kRuns = 6;
  std::vector<std::unique_ptr<sim::PrinterSim>> sims;
  std::vector<std::unique_ptr<ChildProcess>> runs;
  for (int i = 0; i < kRuns; ++i) {
    sims.push_back(std::make_unique<sim::PrinterSim>());
    const std::string endpoint = "127.0.0.1:" + std::to_string(sims.back()->StartTcp());
    runs.push_back(std::make_unique<ChildProcess>(Command({"--ports=" + endpoint, "-reset", "-exit"}), Env()));
  }
  for (auto& run : runs) {
    const auto status = run->Wait(kNeverEnds);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << run->Stderr();
  }
  const std::u16string endpoints = Stored().NetworkPortsText() + u" ";
  for (const auto& printer : sims) {
    EXPECT_EQ(printer->Report().resets, 1);
    const std::u16string entry = u" 127.0.0.1:" + FromUtf8(std::to_string(printer->Port())) + u" ";
    EXPECT_NE(endpoints.find(entry), std::u16string::npos) << ToUtf8(endpoints);
  }
}

// More printers than jobs: each waits its turn, all are done; the ports file is a link.
TEST_F(LineCli, JobsCapTheChildrenRunningAtOnce) {
  std::vector<std::unique_ptr<sim::PrinterSim>> sims;
  std::string list;
  for (int i = 0; i < 5; ++i) {
    sims.push_back(std::make_unique<sim::PrinterSim>());
    list += "127.0.0.1:" + std::to_string(sims.back()->StartTcp()) + "\n";
  }
  WriteFileBytes(data / "ports.txt", list);
  fs::create_symlink(data / "ports.txt", data / "ports-link.txt");
  const RunResult r = RunProgram(
      Command({"--ports-file=" + (data / "ports-link.txt"), "--jobs=2", "--events=ndjson", "--exit-codes=posix", "-reset", "-exit"}),
      Env(), kNeverEnds);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (const auto& printer : sims) EXPECT_EQ(printer->Report().resets, 1);
  // A child's "exit" is read before its end, and the next child starts after that end: in the
  // merged stream no more than two runs are ever between their "start" and their "exit".
  int running = 0, most = 0, started = 0;
  for (const std::string& line : LinesWith(r.out, "\"event\":\"")) {
    if (line.find("\"event\":\"start\"") != std::string::npos) most = std::max(most, ++running), ++started;
    if (line.find("\"event\":\"exit\"") != std::string::npos) --running;
  }
  EXPECT_EQ(started, 5) << r.out;
  EXPECT_EQ(most, 2) << r.out;
}

// A line run killed outright: its children learn of it and end as an interrupt ends them (well
// before their stall limit), and the next line run removes the folder it left.
TEST_F(LineCli, AKilledLineRunsChildrenEndAndItsFolderGoesNextTime) {
  BootFile(8u << 20);
  TempDir temp;
  auto env = Env();
  env["TMPDIR"] = temp.path();
  std::vector<std::unique_ptr<sim::PrinterSim>> sims;
  std::string ports;
  for (int i = 0; i < 2; ++i) {
    sim::SimConfig config;
    config.faults.stop_reading_after = 100000;
    sims.push_back(std::make_unique<sim::PrinterSim>(config));
    ports += (i ? "," : "") + std::string("127.0.0.1:") + std::to_string(sims.back()->StartTcp());
  }
  ChildProcess line(Command({"--ports=" + ports, "--stall-limit=300", "-readfile:" + (data / "image.bot"), "-flash", "-exit"}),
                    env);
  for (auto& printer : sims)
    ASSERT_TRUE(printer->WaitUntil([](const sim::SimReport& r) { return r.stopped_reading; }, 30000ms));
  line.Signal(SIGKILL);
  ASSERT_TRUE(line.Wait(10000ms).has_value());
  const auto childrenLeft = [&] {
    size_t left = 0;
    for (auto& printer : sims) left += ProcessesWith("-port:127.0.0.1:" + std::to_string(printer->Port()) + " ").size();
    return left;
  };
  EXPECT_TRUE(WaitUntil([&] { return childrenLeft() == 0; }, 60000ms));
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(temp.path())) left.push_back(entry.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].filename().string().rfind("download-line-", 0), 0u);

  sim::PrinterSim next;
  const RunResult r = RunProgram(Command({"--ports=127.0.0.1:" + std::to_string(next.StartTcp()), "-reset", "-exit"}), env, kNeverEnds);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

// A user who may not write the machine-wide folder keeps settings in their own; a line run's
// children start from those too: the same boot file as the user's single run.
TEST_F(LineCli, TheFallbackUsersLineRunStartsFromTheirOwnSettings) {
  constexpr char kSetpriv[] = "/usr/bin/setpriv";
  constexpr uid_t kUser = 65534;
  if (::geteuid() != 0 || !fs::exists(kSetpriv)) GTEST_SKIP() << "needs root and " << kSetpriv;
  for (fs::path dir = fs::path(FWDL_DOWNLOAD_BINARY).parent_path(); dir != dir.root_path(); dir = dir.parent_path())
    if ((fs::status(dir).permissions() & fs::perms::others_exec) == fs::perms::none)
      GTEST_SKIP() << "the program is not reachable by another user here";
  if ((fs::status("/var/lib").permissions() & fs::perms::others_write) != fs::perms::none)
    GTEST_SKIP() << "/var/lib is writable by everyone here";

  TempDir root;
  ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
  const std::string home = root / "home";
  const std::string temp = root / "tmp";
  for (const std::string& folder : {home, temp}) {
    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), kUser, kUser), 0);
  }
  std::string own(3000, '\0');
  for (size_t i = 0; i < own.size(); ++i) own[i] = static_cast<char>(i * 7);
  WriteFileBytes(root / "own.bot", own);
  ::chmod((root / "own.bot").c_str(), 0644);
  sim::PrinterSim printer;
  const std::string endpoint = "127.0.0.1:" + std::to_string(printer.StartTcp());
  const std::map<std::string, std::string> env = {{"PROGRAMDATA", ""}, {"HOME", home}, {"XDG_STATE_HOME", ""},
                                                  {"TMPDIR", temp}, {"CUPS_SERVER", root / "no-scheduler.sock"}};
  const auto run = [&](std::vector<std::string> args) {
    std::vector<std::string> argv = {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups", FWDL_DOWNLOAD_BINARY,
                                     "--headless"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, env, kNeverEnds);
  };
  // The single run stores the boot file in the user's own settings.
  const RunResult single = run({"-port:" + endpoint, "-readfile:" + (root / "own.bot"), "-exit"});
  ASSERT_EQ(single.status, 0) << single.err;
  ASSERT_TRUE(fs::exists(home + "/.local/state/Quillmor/SettingsDownload")) << single.err;

  const RunResult line = run({"--ports=" + endpoint, "-s", "-flash", "-exit"});
  EXPECT_NE(Row(line.out, endpoint).find(" ok "), std::string::npos) << line.out << line.err;
  ASSERT_TRUE(printer.WaitForImage(5000ms));
  EXPECT_EQ(printer.Report().images.back().sha256_hex, sim::Sha256Hex(own));
}

}  // namespace
