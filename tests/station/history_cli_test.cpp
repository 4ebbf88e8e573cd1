// Every job on record, through the built program against simulated printers: ok, failed and
// aborted runs, a line of eight, a history that cannot be written, and the listings.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "printer_sim.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) lines.push_back(text.substr(at, end - at));
  return lines;
}

std::string HostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

class HistoryCli : public ::testing::Test {
 protected:
  std::map<std::string, std::string> Env() const {
    return {{"PROGRAMDATA", data.path()}, {"CUPS_SERVER", data.path() + "/no-scheduler.sock"}};
  }
  std::vector<std::string> Command(std::vector<std::string> args) const {
    args.insert(args.begin(), FWDL_DOWNLOAD_BINARY);
    return args;
  }
  RunResult Run(std::vector<std::string> args) { return RunProgram(Command(std::move(args)), Env()); }
  std::string BootFile(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    WriteFileBytes(data / "image.bot", bytes);
    return bytes;
  }
  // The records as --history --json lists them.
  Json Listed(std::vector<std::string> filters = {}) {
    filters.insert(filters.begin(), {"--history", "--json"});
    const RunResult r = Run(filters);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return Json::parse(r.out);
  }
  std::string DefaultHistory() const { return data / "Quillmor/history.sqlite"; }

  ScopedProgramData data;
};

TEST_F(HistoryCli, OkFailedAndAbortedRunsEachLeaveOneRecordAndTheListingsChooseAmongThem) {
  const std::string image = BootFile(12000);
  sim::PrinterSim good;
  const std::string goodDevice = good.StartPty(data.path(), 7);
  // COM8 reaches nothing: the run fails at once.

  // Nothing acted on a printer: nothing on record, and no file made for it.
  EXPECT_EQ(Run({"--headless", "-exit"}).status, 0);
  EXPECT_FALSE(std::filesystem::exists(DefaultHistory()));
  EXPECT_EQ(Listed(), Json::array());

  const RunResult ok = Run({"--headless", "-port:COM7", "-readfile:" + (data / "image.bot"), "-s", "-flash", "-verify:2.18", "-exit"});
  EXPECT_EQ(ok.status, 1) << ok.err;
  EXPECT_EQ(ok.err.find("on record"), std::string::npos) << ok.err;
  // As a station starts a job for a USB printer: the record names the printer.
  std::map<std::string, std::string> stationJob = Env();
  stationJob["QUILLMOR_USB_IDENTITY"] = "serial QM0001";
  const RunResult failed = RunProgram(Command({"--headless", "-port:COM8", "-s", "-verify:2.18", "-exit"}), stationJob);
  EXPECT_EQ(failed.status, 0) << failed.err;
  // --no-history: the run is the same, the history is not touched.
  EXPECT_EQ(Run({"--no-history", "--headless", "-port:COM7", "-s", "-verify:2.18", "-exit"}).status, 1);

  // Aborted in the middle of the image.
  sim::SimConfig stallingConfig;
  stallingConfig.faults.stop_reading_after = 20000;
  sim::PrinterSim stalling(stallingConfig);
  stalling.StartPty(data.path(), 9);
  BootFile(200000);
  {
    ChildProcess child(Command({"--headless", "-port:COM9", "-readfile:" + (data / "image.bot"), "-s", "-flash", "-exit"}), Env());
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!stalling.Report().stopped_reading && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(child.WaitForStderr("Flash Update In Progress", 30000ms)) << child.Stderr();
    child.Signal(SIGINT);
    ASSERT_EQ(child.Wait(60s), 0) << child.Stderr();
  }

  const Json all = Listed();
  ASSERT_EQ(all.size(), 3u) << all.dump(2);
  std::set<std::string> ids;
  for (const Json& record : all) {
    ids.insert(record["id"].get<std::string>());
    EXPECT_EQ(record["id"].get<std::string>().size(), 32u);
    EXPECT_EQ(record["station"], HostName());
    EXPECT_FALSE(record["operator"].get<std::string>().empty());
    EXPECT_EQ(record["version"], "1.0.0.0");
    EXPECT_LE(record["start"].get<std::string>(), record["end"].get<std::string>());
  }
  EXPECT_EQ(ids.size(), 3u);

  const Json& aborted = all[0];
  EXPECT_EQ(aborted["port"], "COM9");
  EXPECT_EQ(aborted["outcome"], "aborted");
  EXPECT_EQ(aborted["usb_identity"], nullptr);
  EXPECT_EQ(aborted["reason"], "aborted");
  EXPECT_EQ(aborted["file_size"], 200000);
  EXPECT_GE(aborted["bytes_sent"], 1);
  EXPECT_LT(aborted["bytes_sent"], 200000);

  const Json& notOpened = all[1];
  EXPECT_EQ(notOpened["port"], "COM8");
  EXPECT_EQ(notOpened["outcome"], "failed");
  EXPECT_EQ(notOpened["reason"], "port_open_failed");
  EXPECT_EQ(notOpened["usb_identity"], "serial QM0001");
  // Nothing was compared: no printer answered.
  EXPECT_EQ(notOpened["verify_expected"], nullptr);
  EXPECT_EQ(notOpened["verify_found"], nullptr);
  EXPECT_EQ(notOpened["file"], nullptr);  // no flash: no boot file

  const Json& flashed = all[2];
  EXPECT_EQ(flashed["port"], "COM7");
  EXPECT_EQ(flashed["device"], goodDevice);
  EXPECT_EQ(flashed["outcome"], "ok");
  EXPECT_EQ(flashed["reason"], "ok");
  EXPECT_EQ(flashed["boot_loader_rev"], "2.05");
  EXPECT_EQ(flashed["flash_id"], "28F160");
  EXPECT_EQ(flashed["firmware_before"], "2.17");
  EXPECT_EQ(flashed["verify_expected"], "2.18");
  EXPECT_EQ(flashed["verify_found"], "2.18");
  EXPECT_EQ(flashed["file"], data / "image.bot");
  EXPECT_EQ(flashed["file_size"], 12000);
  EXPECT_EQ(flashed["sha256"], sim::Sha256Hex(image));
  EXPECT_EQ(flashed["bytes_sent"], 12000);
  std::vector<std::string> steps;
  for (const Json& step : flashed["steps"]) steps.push_back(step["step"]);
  EXPECT_EQ(steps, (std::vector<std::string>{"flash", "verify"}));
  EXPECT_GT(flashed["steps"][0]["transfer_ms"], 0);

  // Filters, through the command line.
  const struct {
    std::vector<std::string> filters;
    std::vector<std::string> ports;
  } rows[] = {
      {{"--outcome=ok"}, {"COM7"}},
      {{"--outcome=failed"}, {"COM8"}},
      {{"--port=COM9"}, {"COM9"}},
      {{"--limit=2"}, {"COM9", "COM8"}},
      {{"--since=" + all[1]["start"].get<std::string>()}, {"COM9", "COM8"}},
      {{"--since=2999-01-01"}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.filters.front());
    std::vector<std::string> ports;
    for (const Json& record : Listed(row.filters)) ports.push_back(record["port"]);
    EXPECT_EQ(ports, row.ports);
  }

  const RunResult csv = Run({"--history", "--csv", "--port=COM7"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::vector<std::string> csvLines = Lines(csv.out);
  ASSERT_EQ(csvLines.size(), 2u) << csv.out;
  EXPECT_EQ(csvLines[0].rfind("id,start,end,station,", 0), 0u);
  EXPECT_NE(csvLines[1].find(",COM7," + goodDevice + ","), std::string::npos) << csv.out;

  const RunResult table = Run({"--history"});
  ASSERT_EQ(table.status, 0) << table.err;
  ASSERT_EQ(Lines(table.out).size(), 4u) << table.out;
  EXPECT_NE(Lines(table.out)[3].find("COM7  ok"), std::string::npos) << table.out;

  const RunResult stats = Run({"--history-stats", "--json"});
  ASSERT_EQ(stats.status, 0) << stats.err;
  const Json counted = Json::parse(stats.out);
  EXPECT_EQ(counted["records"], 3);
  EXPECT_EQ(counted["outcomes"].size(), 3u);
  EXPECT_EQ(counted["firmware"], Json::parse(R"([{"firmware":null,"count":2},{"firmware":"2.18","count":1}])"));
}

// A history that cannot take the record: one line says so, and the run's result and exit
// status are what they would have been.
TEST_F(HistoryCli, AHistoryThatCannotBeWrittenIsOneLineAndChangesNothingElse) {
  sim::PrinterSim printer;
  printer.StartPty(data.path(), 7);
  WriteFileBytes(data / "garbage.sqlite", std::string(8192, 'x'));
  const std::string locked = data / "locked.sqlite";
  ASSERT_EQ(Run({"--history-db=" + locked, "--headless", "-port:COM7", "-s", "-verify:2.18", "-exit"}).status, 1);
  // Another process holds the file for writing, longer than the run waits for it.
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(locked.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  const struct {
    const char* name;
    std::string db;
    const char* reason;
    std::vector<bool> posixTables;  // the wait for a lock is real: that row runs once
  } rows[] = {
      {"locked", locked, "database is locked", {false}},
      {"not a database", data / "garbage.sqlite", "file is not a database", {false, true}},
      {"folder missing", data / "no-such-folder/history.sqlite", "unable to open database file", {false, true}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (const bool posix : row.posixTables) {
      std::vector<std::string> args = {"--history-db=" + row.db, "--headless", "-port:COM7", "-s", "-verify:2.18", "-exit"};
      if (posix) args.insert(args.begin(), "--exit-codes=posix");
      const RunResult r = Run(args);
      EXPECT_EQ(r.status, posix ? 0 : 1) << r.err;
      // The status lines of the run go to standard error too; its diagnostics start with the name.
      std::vector<std::string> lines;
      for (const std::string& line : Lines(r.err))
        if (line.rfind("download: ", 0) == 0) lines.push_back(line);
      ASSERT_EQ(lines.size(), 1u) << r.err;
      EXPECT_EQ(lines[0].rfind("download: " + row.db + ": ", 0), 0u) << lines[0];
      EXPECT_NE(lines[0].find(row.reason), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find("(the flash is not on record)"), std::string::npos) << lines[0];
    }
  }
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  // The one record made before the lock; a listing of an unreadable file is an error.
  EXPECT_EQ(Listed({"--history-db=" + locked}).size(), 1u);
  const RunResult unreadable = Run({"--history", "--history-db=" + (data / "garbage.sqlite")});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(Lines(unreadable.err).size(), 1u) << unreadable.err;
}

// Each child of a line run appends its own record to the history the parent uses (the
// children's settings folders are private copies); the parent adds none.
TEST_F(HistoryCli, ALineOfEightGivesEightRecords) {
  BootFile(20000);
  std::vector<std::unique_ptr<sim::PrinterSim>> printers;
  std::string ports;
  for (int i = 0; i < 8; ++i) {
    printers.push_back(std::make_unique<sim::PrinterSim>());
    const std::string port =
        i < 4 ? (printers.back()->StartPty(data.path(), 3 + i), "COM" + std::to_string(3 + i))
              : "127.0.0.1:" + std::to_string(printers.back()->StartTcp());
    ports += (ports.empty() ? "" : ",") + port;
  }
  const RunResult r = RunProgram(
      Command({"--ports=" + ports, "-readfile:" + (data / "image.bot"), "-s", "-flash", "-verify:2.18", "-exit"}), Env(), 120s);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.err.find("on record"), std::string::npos) << r.err;

  const Json all = Listed();
  ASSERT_EQ(all.size(), 8u) << all.dump(2);
  std::set<std::string> listedPorts, ids;
  for (const Json& record : all) {
    listedPorts.insert(record["port"].get<std::string>());
    ids.insert(record["id"].get<std::string>());
    EXPECT_EQ(record["outcome"], "ok");
    EXPECT_EQ(record["bytes_sent"], 20000);
  }
  EXPECT_EQ(listedPorts.size(), 8u);
  EXPECT_EQ(ids.size(), 8u);
}

}  // namespace
