// The shared history against a real PostgreSQL server: a private cluster started once for this
// program, one database per test. Up, down and back: records wait in the station's local file
// and reach the server exactly once.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "printer_sim.h"
#include "station/history_db_url.h"
#include "station/history_pending.h"
#include "station/history_postgres.h"
#include "station/postgres_cluster.h"
#include "station/shared_history.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

size_t LineCount(const std::string& text) {
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// Started on first use, stopped when the program ends.
PostgresCluster* Cluster() {
  static const std::unique_ptr<PostgresCluster> cluster = [] {
    const std::string binaries = PostgresCluster::FindBinaries();
    if (binaries.empty()) return std::unique_ptr<PostgresCluster>();
    auto made = std::make_unique<PostgresCluster>(binaries);
    if (made->ok()) made->Start();
    return made;
  }();
  return cluster.get();
}

HistoryRecord Record(const std::string& id, const std::string& start, const std::string& port = "COM3",
                     const std::string& outcome = "ok") {
  HistoryRecord r;
  r.id = id;
  r.startUtc = start;
  r.endUtc = start;
  r.station = "line-7";
  r.operatorName = "tech";
  r.version = "1.0.0.0";
  r.port = port;
  r.outcome = outcome;
  r.reason = outcome == "ok" ? "ok" : "no_answer";
  r.bytesSent = 20000;
  r.totalMs = 4321;
  return r;
}

std::vector<std::string> Ids(const std::vector<HistoryRecord>& records) {
  std::vector<std::string> ids;
  for (const auto& r : records) ids.push_back(r.id);
  return ids;
}

class SharedHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cluster = Cluster();
    if (!cluster) GTEST_SKIP() << "no PostgreSQL server installed (/usr/lib/postgresql/<version>/bin)";
    ASSERT_TRUE(cluster->ok()) << cluster->problem();
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    url = cluster->NewDatabase(name);
  }
  // A test that stops the server starts it again, whatever happens in between.
  struct Restart {
    PostgresCluster* cluster;
    ~Restart() { cluster->Start(); }
  };
  std::string Rows(const std::string& sql) const { return Trimmed(cluster->Sql(sql, DatabaseName())); }
  std::string DatabaseName() const {
    const size_t start = url.find(":///") + 4;
    return url.substr(start, url.find('?') - start);
  }
  std::vector<HistoryRecord> Waiting(const std::string& localPath) {
    std::string problem;
    auto pending = OpenPendingHistory(localPath, problem);
    std::vector<HistoryRecord> records;
    EXPECT_TRUE(pending && pending->Waiting(records, problem)) << problem;
    return records;
  }

  PostgresCluster* cluster = nullptr;
  std::string url;
  TempDir local;
};

TEST(HistoryDbUrl, PasswordsAreMaskedAndServersRecognised) {
  struct Row {
    const char* url;
    const char* masked;
  };
  const Row rows[] = {
      {"postgresql://tech:s3cret@db.factory/history", "postgresql://tech:***@db.factory/history"},
      {"postgres://tech:p@ss:w@db:5433/h?sslmode=require", "postgres://tech:***@db:5433/h?sslmode=require"},
      {"postgresql://tech@db/history", "postgresql://tech@db/history"},
      {"postgresql:///history?host=/run/pg&password=s3cret&user=tech",
       "postgresql:///history?host=/run/pg&password=***&user=tech"},
      {"postgresql://db/h?user=tech&PASSWORD=x#f", "postgresql://db/h?user=tech&PASSWORD=***#f"},
      {"postgresql://db/history", "postgresql://db/history"},
  };
  for (const Row& row : rows) EXPECT_EQ(MaskedUrl(row.url), row.masked) << row.url;
  for (const char* server : {"postgresql://db/h", "postgres://db/h", "PostgreSQL://db/h"})
    EXPECT_TRUE(IsPostgresUrl(server)) << server;
  for (const char* file : {"/var/lib/history.sqlite", "history.sqlite", "postgresql:/db", "mysql://db/h"})
    EXPECT_FALSE(IsPostgresUrl(file)) << file;
}

TEST_F(SharedHistoryTest, SchemaIsCreatedRecordsRoundTripAndAnIdIsKeptOnce) {
  std::string problem;
  auto store = ConnectPostgresHistory(url, problem);
  ASSERT_TRUE(store) << problem;
  EXPECT_EQ(Rows("SELECT version FROM history_schema"), "1");
  // A second station connecting to the same database finds the schema there.
  ASSERT_TRUE(ConnectPostgresHistory(url, problem)) << problem;
  EXPECT_EQ(Rows("SELECT count(*) FROM history_schema"), "1");

  HistoryRecord full = Record("0123456789abcdef0123456789abcdef", "2026-12-17T08:00:01.250Z");
  full.endUtc = "2026-12-17T08:00:09.999Z";
  full.operatorName = "O'Brien\"; DROP TABLE history; --";
  full.device = "/dev/ttyUSB0";
  full.usbIdentity = "SN 42";
  full.bootLoaderRev = "2.01";
  full.flashId = "0x1F";
  full.firmwareBefore = "V1.00";
  full.verifyExpected = "V1.10";
  full.verifyFound = "V1.10";
  full.file = "/srv/images/fw v1.10.bot";
  full.fileSize = 5000000000ull;
  full.sha256 = std::string(64, 'a');
  full.steps = {{"flash", 8000, 10, 7900, 90}, {"verify", 300, 300, 0, 0}};
  ASSERT_TRUE(store->Append(full, problem)) << problem;
  HistoryRecord again = full;
  again.outcome = "failed";
  ASSERT_TRUE(store->Append(again, problem)) << problem;

  std::vector<HistoryRecord> records;
  ASSERT_TRUE(store->Query({}, records, problem)) << problem;
  ASSERT_EQ(records.size(), 1u);
  const HistoryRecord& back = records[0];
  EXPECT_EQ(back.id, full.id);
  EXPECT_EQ(back.startUtc, full.startUtc);
  EXPECT_EQ(back.endUtc, full.endUtc);
  EXPECT_EQ(back.operatorName, full.operatorName);
  EXPECT_EQ(back.device, full.device);
  EXPECT_EQ(back.usbIdentity, full.usbIdentity);
  EXPECT_EQ(back.bootLoaderRev, full.bootLoaderRev);
  EXPECT_EQ(back.flashId, full.flashId);
  EXPECT_EQ(back.firmwareBefore, full.firmwareBefore);
  EXPECT_EQ(back.verifyExpected, full.verifyExpected);
  EXPECT_EQ(back.verifyFound, full.verifyFound);
  EXPECT_EQ(back.file, full.file);
  EXPECT_EQ(back.fileSize, full.fileSize);
  EXPECT_EQ(back.sha256, full.sha256);
  EXPECT_EQ(back.outcome, "ok");
  EXPECT_EQ(back.bytesSent, full.bytesSent);
  EXPECT_EQ(back.totalMs, full.totalMs);
  ASSERT_EQ(back.steps.size(), 2u);
  EXPECT_EQ(back.steps[0].step, "flash");
  EXPECT_EQ(back.steps[0].transferMs, 7900u);
  EXPECT_EQ(back.steps[1].queryMs, 300u);
  // The steps went in once, in the local file's layout.
  EXPECT_EQ(Rows("SELECT string_agg(position || ':' || step, ',' ORDER BY position) FROM history_steps"),
            "0:flash,1:verify");

  // A record without the optional fields keeps them absent.
  ASSERT_TRUE(store->Append(Record("bare", "2026-12-17T09:00:00.000Z"), problem)) << problem;
  HistoryFilter newest;
  newest.limit = 1;
  ASSERT_TRUE(store->Query(newest, records, problem)) << problem;
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].id, "bare");
  EXPECT_FALSE(records[0].device);
  EXPECT_FALSE(records[0].fileSize);
}

TEST_F(SharedHistoryTest, FiltersListNewestFirst) {
  std::string problem;
  auto store = ConnectPostgresHistory(url, problem);
  ASSERT_TRUE(store) << problem;
  for (const HistoryRecord& r : {Record("a", "2026-12-15T10:00:00.000Z", "COM3", "ok"),
                                 Record("b", "2026-12-16T10:00:00.000Z", "COM4", "failed"),
                                 Record("c", "2026-12-17T10:00:00.000Z", "COM3", "failed"),
                                 Record("d", "2026-12-17T11:00:00.000Z", "COM3", "ok")})
    ASSERT_TRUE(store->Append(r, problem)) << problem;
  struct Row {
    const char* name;
    std::optional<std::string> since, port, outcome;
    std::optional<size_t> limit;
    std::vector<std::string> ids;
  };
  const Row rows[] = {
      {"all", {}, {}, {}, {}, {"d", "c", "b", "a"}},
      {"port", {}, "COM3", {}, {}, {"d", "c", "a"}},
      {"outcome", {}, {}, "failed", {}, {"c", "b"}},
      {"since", "2026-12-16T10:00:00.000Z", {}, {}, {}, {"d", "c", "b"}},
      {"limit", {}, {}, {}, 2, {"d", "c"}},
      {"all together", "2026-12-16T00:00:00Z", "COM3", "ok", 5, {"d"}},
      {"a port no one used", {}, "COM3' OR '1'='1", {}, {}, {}},
  };
  for (const Row& row : rows) {
    std::vector<HistoryRecord> records;
    HistoryFilter filter;
    filter.sinceUtc = row.since;
    filter.port = row.port;
    filter.outcome = row.outcome;
    filter.limit = row.limit;
    ASSERT_TRUE(store->Query(filter, records, problem)) << row.name << ": " << problem;
    EXPECT_EQ(Ids(records), row.ids) << row.name;
  }
}

TEST_F(SharedHistoryTest, UnreachableServerFailsFastWithThePasswordMasked) {
  // A socket folder with no server in it: libpq finds nothing to connect to.
  const std::string absent = "postgresql://tech:s3cret-pw@/history?host=" + local.path() + "&port=5999";
  std::string problem;
  EXPECT_FALSE(ConnectPostgresHistory(absent, problem));
  EXPECT_NE(problem.find("tech:***@"), std::string::npos) << problem;
  EXPECT_EQ(problem.find("s3cret-pw"), std::string::npos) << problem;
  EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;

  auto shared = OpenSharedHistory(absent, local / "history.sqlite");
  EXPECT_FALSE(shared->Append(Record("r1", "2026-12-17T10:00:00.000Z"), problem));
  EXPECT_NE(problem.find("waits in " + local / "history.sqlite"), std::string::npos) << problem;
  EXPECT_EQ(problem.find("s3cret-pw"), std::string::npos) << problem;
  EXPECT_EQ(Ids(Waiting(local / "history.sqlite")), std::vector<std::string>{"r1"});
}

TEST_F(SharedHistoryTest, ServerDownRecordsWaitThenTheNextRunAndTheSyncDeliverThemOnce) {
  const std::string localFile = local / "history.sqlite";
  {
    Restart restart{cluster};
    ASSERT_TRUE(cluster->Stop());
    std::string problem;
    auto shared = OpenSharedHistory(url, localFile);
    for (const char* id : {"r1", "r2"}) {
      EXPECT_FALSE(shared->Append(Record(id, "2026-12-17T10:00:00.000Z"), problem));
      EXPECT_NE(problem.find("waits in " + localFile), std::string::npos) << problem;
    }
  }
  EXPECT_EQ(Ids(Waiting(localFile)), (std::vector<std::string>{"r1", "r2"}));

  // The server is back: the next record sends the waiting ones first.
  std::string problem;
  ASSERT_TRUE(OpenSharedHistory(url, localFile)->Append(Record("r3", "2026-12-17T11:00:00.000Z"), problem))
      << problem;
  EXPECT_EQ(Rows("SELECT string_agg(id, ',' ORDER BY id) FROM history"), "r1,r2,r3");
  EXPECT_TRUE(Waiting(localFile).empty());

  // A sending the server committed but the station never removed (killed in between) is sent
  // again and kept once.
  {
    std::string queueProblem;
    auto pending = OpenPendingHistory(localFile, queueProblem);
    ASSERT_TRUE(pending && pending->Add(Record("r2", "2026-12-17T10:00:00.000Z"), queueProblem)) << queueProblem;
  }
  const HistorySyncResult sync = SyncPendingHistory(url, localFile);
  EXPECT_TRUE(sync.reached) << sync.diagnostic;
  EXPECT_EQ(sync.delivered, 1u);
  EXPECT_EQ(sync.waiting, 0u);
  EXPECT_EQ(Rows("SELECT count(*) FROM history"), "3");
  EXPECT_TRUE(Waiting(localFile).empty());
}

TEST_F(SharedHistoryTest, HistorySyncModeSendsWaitingRecordsOnceAndSaysSoWhileTheServerIsAway) {
  ScopedProgramData data;
  const std::string localFile = data / "Quillmor/history.sqlite";
  std::filesystem::create_directories(data / "Quillmor");
  {
    std::string problem;
    auto pending = OpenPendingHistory(localFile, problem);
    ASSERT_TRUE(pending) << problem;
    for (const char* id : {"w1", "w2", "w3"})
      ASSERT_TRUE(pending->Add(Record(id, "2026-12-17T10:00:00.000Z"), problem)) << problem;
  }
  const std::map<std::string, std::string> env = {{"PROGRAMDATA", data.path()}};
  const std::string withPassword = url + "&password=never-shown";
  const std::vector<std::string> sync = {FWDL_DOWNLOAD_BINARY, "--history-sync", "--history-db=" + withPassword};
  {
    Restart restart{cluster};
    ASSERT_TRUE(cluster->Stop());
    const RunResult away = RunProgram(sync, env);
    EXPECT_EQ(away.status, 1) << away.err;
    EXPECT_EQ(LineCount(away.err), 1u) << away.err;
    EXPECT_NE(away.err.find("password=***"), std::string::npos) << away.err;
    EXPECT_EQ(away.err.find("never-shown"), std::string::npos) << away.err;
    EXPECT_EQ(away.out.find("never-shown"), std::string::npos) << away.out;
    EXPECT_NE(away.out.find("0 records sent"), std::string::npos) << away.out;
    EXPECT_NE(away.out.find("3 waiting"), std::string::npos) << away.out;
  }
  const RunResult back = RunProgram(sync, env);
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.err, "");
  EXPECT_NE(back.out.find("3 records sent"), std::string::npos) << back.out;
  const RunResult again = RunProgram(sync, env);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("0 records sent"), std::string::npos) << again.out;
  EXPECT_EQ(Rows("SELECT string_agg(id, ',' ORDER BY id) FROM history"), "w1,w2,w3");

  const RunResult noServer = RunProgram({FWDL_DOWNLOAD_BINARY, "--history-sync"}, env);
  EXPECT_EQ(noServer.status, 2) << noServer.err;
}

TEST_F(SharedHistoryTest, TwoStationsWriteToOneServerAtOnce) {
  constexpr int kPerStation = 10;
  TempDir other;
  auto station = [this](const std::string& localFile, const std::string& name) {
    auto shared = OpenSharedHistory(url, localFile);
    for (int i = 0; i < kPerStation; ++i) {
      HistoryRecord r = Record(name + "-" + std::to_string(i), "2026-12-17T10:00:00.000Z");
      r.station = name;
      std::string problem;
      EXPECT_TRUE(shared->Append(r, problem)) << problem;
    }
  };
  // Neither finds the schema there yet: both create it at the same moment.
  std::thread first(station, local / "history.sqlite", "line-1");
  std::thread second(station, other / "history.sqlite", "line-2");
  first.join();
  second.join();
  EXPECT_EQ(Rows("SELECT station || ':' || count(*) FROM history GROUP BY station ORDER BY station"),
            "line-1:10\nline-2:10");
}

// A station as the program sees it: its own settings folder, a simulated printer on COM7.
struct Station {
  explicit Station(int com = 7) {
    std::string bytes(2000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    WriteFileBytes(dir / "image.bot", bytes);
    printer.StartPty(dir.path(), com);
  }
  std::map<std::string, std::string> Env() const {
    return {{"PROGRAMDATA", dir.path()},
            {"XDG_STATE_HOME", dir / "state"},
            {"CUPS_SERVER", dir / "no-scheduler.sock"}};
  }
  RunResult Run(std::vector<std::string> args) const {
    args.insert(args.begin(), FWDL_DOWNLOAD_BINARY);
    return RunProgram(args, Env());
  }
  RunResult Flash(const std::string& url, const std::string& port = "COM7") const {
    return Run({"--history-db=" + url, "--headless", "-port:" + port, "-readfile:" + (dir / "image.bot"), "-s",
                "-flash", "-exit"});
  }
  std::string WaitingFile() const { return dir / "Quillmor/history.sqlite"; }

  TempDir dir;
  sim::PrinterSim printer;
};

std::vector<std::string> LinesWith(const std::string& text, const std::string& needle) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    if (text.substr(at, end - at).find(needle) != std::string::npos) lines.push_back(text.substr(at, end - at));
  return lines;
}

TEST_F(SharedHistoryTest, RunsRecordToTheServerWaitLocallyWhileItIsDownAndArriveOnceWhenBack) {
  // Each run flashes in real time (a dozen seconds): the fewest that show every row.
  Station first;
  {
    Restart restart{cluster};
    ASSERT_TRUE(cluster->Stop());
    const RunResult down = first.Flash(url + "&password=never-shown");
    EXPECT_EQ(down.status, 0) << down.err;  // as with the server up
    const std::vector<std::string> said = LinesWith(down.err, "history server");
    ASSERT_EQ(said.size(), 1u) << down.err;
    EXPECT_NE(said[0].find("waits in " + first.WaitingFile()), std::string::npos) << said[0];
    EXPECT_EQ(down.err.find("never-shown"), std::string::npos) << down.err;
    EXPECT_EQ(Waiting(first.WaitingFile()).size(), 1u);
  }

  // A second station's run arrives on the same server; the first one's next run sends what
  // waited, then its own record.
  Station second(8);
  const RunResult up = second.Flash(url, "COM8");
  EXPECT_EQ(up.status, 0) << up.err;
  EXPECT_TRUE(LinesWith(up.err, "history").empty()) << up.err;
  EXPECT_EQ(Rows("SELECT port || ':' || outcome || ':' || bytes_sent FROM history"), "COM8:ok:2000");
  const RunResult next = first.Flash(url);
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_TRUE(LinesWith(next.err, "history").empty()) << next.err;
  EXPECT_TRUE(Waiting(first.WaitingFile()).empty());
  EXPECT_EQ(Rows("SELECT port || ':' || count(DISTINCT id) || ':' || count(*) FROM history GROUP BY port ORDER BY port"),
            "COM7:2:2\nCOM8:1:1");

  // --history with the server's URL lists from the server.
  const RunResult listed = first.Run({"--history", "--history-db=" + url, "--limit=2"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(LinesWith(listed.out, "COM7").size(), 1u) << listed.out << listed.err;
  EXPECT_EQ(LinesWith(listed.out, "COM8").size(), 1u) << listed.out << listed.err;
}

TEST_F(SharedHistoryTest, ALineRunsChildrenLeaveTheirWaitingRecordsInTheStationsFile) {
  Station station;
  sim::PrinterSim other;
  other.StartPty(station.dir.path(), 8);
  {
    Restart restart{cluster};
    ASSERT_TRUE(cluster->Stop());
    const RunResult line = station.Run({"--history-db=" + url, "--ports=COM7,COM8",
                                        "-readfile:" + (station.dir / "image.bot"), "-s", "-flash", "-exit"});
    EXPECT_EQ(line.status, 0) << line.out << line.err;
    EXPECT_EQ(Waiting(station.WaitingFile()).size(), 2u) << line.out << line.err;
  }
  const RunResult sync = station.Run({"--history-sync", "--history-db=" + url});
  EXPECT_EQ(sync.status, 0) << sync.err;
  EXPECT_EQ(Rows("SELECT string_agg(port, ',' ORDER BY port) FROM history"), "COM7,COM8");
}

}  // namespace
