// The local history file: records kept whole, read back newest first through the filters,
// the schema's version, a writer killed at any moment, and the listing formats.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <thread>

#include "station/history_format.h"
#include "station/history_store.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

HistoryRecord Record(const std::string& id, const std::string& start, const std::string& port, const std::string& outcome) {
  HistoryRecord r;
  r.id = id;
  r.startUtc = start;
  r.endUtc = start;
  r.station = "line-4";
  r.operatorName = "ada";
  r.version = "1.0.0.0";
  r.port = port;
  r.device = "/dev/pts/9";
  r.bootLoaderRev = "2.05";
  r.flashId = "28F160";
  r.firmwareBefore = "2.17";
  r.verifyExpected = "2.18";
  r.verifyFound = outcome == "ok" ? std::optional<std::string>("2.18") : std::nullopt;
  r.file = "/images/fw, \"new\".bot";
  r.fileSize = 50000;
  r.sha256 = std::string(64, 'a');
  r.outcome = outcome;
  r.reason = outcome == "ok" ? "ok" : outcome == "aborted" ? "aborted" : "no_answer";
  r.bytesSent = outcome == "ok" ? 50000 : 0;
  r.totalMs = outcome == "ok" ? 4000 : 1000;
  r.steps = {{"info", 300, 300, 0, 0}, {"flash", 3500, 200, 3000, 300}};
  return r;
}

// What a file holds, read with the library itself.
std::string Scalar(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* statement = nullptr;
  std::string value = "(error)";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    value = text ? text : "";
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

std::vector<std::string> Ids(const std::vector<HistoryRecord>& records) {
  std::vector<std::string> ids;
  for (const auto& r : records) ids.push_back(r.id);
  return ids;
}

class HistoryStoreTest : public ::testing::Test {
 protected:
  std::unique_ptr<HistoryStore> Open() {
    std::string diagnostic;
    auto store = OpenSqliteHistory(path, diagnostic);
    EXPECT_TRUE(store) << diagnostic;
    return store;
  }
  TempDir dir;
  std::string path = dir / "history.sqlite";
};

TEST_F(HistoryStoreTest, RecordsComeBackWholeNewestFirstThroughEachFilter) {
  {
    auto store = Open();
    std::string diagnostic;
    for (const HistoryRecord& r : {Record("a", "2026-12-15T09:00:00.000Z", "COM3", "ok"),
                                   Record("b", "2026-12-16T09:00:00.000Z", "COM4", "failed"),
                                   Record("c", "2026-12-17T09:00:00.000Z", "COM3", "aborted"),
                                   Record("d", "2026-12-17T10:00:00.000Z", "COM3", "ok")})
      ASSERT_TRUE(store->Append(r, diagnostic)) << diagnostic;
    // An id is stored once.
    EXPECT_FALSE(store->Append(Record("a", "2026-12-18T09:00:00.000Z", "COM3", "ok"), diagnostic));
    EXPECT_NE(diagnostic.find(path + ": cannot store the record: "), std::string::npos) << diagnostic;
  }
  EXPECT_EQ(Scalar(path, "PRAGMA user_version"), "1");
  EXPECT_EQ(Scalar(path, "PRAGMA journal_mode"), "wal");

  auto store = Open();  // a second open finds the schema in place
  const struct {
    const char* name;
    HistoryFilter filter;
    std::vector<std::string> ids;
  } rows[] = {
      {"all", {}, {"d", "c", "b", "a"}},
      {"since a day", {"2026-12-16", {}, {}, {}}, {"d", "c", "b"}},
      {"since a minute", {"2026-12-17T09:30", {}, {}, {}}, {"d"}},
      {"port", {{}, "COM3", {}, {}}, {"d", "c", "a"}},
      {"outcome", {{}, {}, "ok", {}}, {"d", "a"}},
      {"limit", {{}, {}, {}, 2}, {"d", "c"}},
      {"all at once", {"2026-12-15", "COM3", "ok", 1}, {"d"}},
      {"none", {"2027-01-01", {}, {}, {}}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<HistoryRecord> records;
    std::string diagnostic;
    ASSERT_TRUE(store->Query(row.filter, records, diagnostic)) << diagnostic;
    EXPECT_EQ(Ids(records), row.ids);
  }

  std::vector<HistoryRecord> records;
  std::string diagnostic;
  ASSERT_TRUE(store->Query({{}, {}, {}, 1}, records, diagnostic));
  const HistoryRecord expected = Record("d", "2026-12-17T10:00:00.000Z", "COM3", "ok");
  const HistoryRecord& got = records.at(0);
  EXPECT_EQ(HistoryJson({got}), HistoryJson({expected}));
  EXPECT_EQ(got.steps.size(), 2u);
  EXPECT_FALSE(got.usbIdentity);
}

TEST_F(HistoryStoreTest, AFileOfANewerSchemaIsLeftAlone) {
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA user_version=7", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  std::string diagnostic;
  EXPECT_FALSE(OpenSqliteHistory(path, diagnostic));
  EXPECT_EQ(diagnostic, path + ": the history has schema version 7, newer than this program's 1; use a newer program");
  EXPECT_EQ(Scalar(path, "PRAGMA user_version"), "7");
  EXPECT_EQ(Scalar(path, "SELECT count(*) FROM sqlite_master"), "0");
}

// A writer killed at a moment nobody chose: the file opens clean and holds every record it
// said was committed, each whole (all its steps), and nothing half written.
TEST_F(HistoryStoreTest, AWriterKilledMidAppendLeavesEveryCommittedRecordWhole) {
  std::mt19937 random(std::random_device{}());
  std::set<std::string> committed;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const size_t killAfter = std::uniform_int_distribution<size_t>(3, 60)(random);
    ChildProcess writer({FWDL_HISTORY_APPEND_LOOP, path}, {});
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    const auto linesWritten = [&writer] {
      const std::string out = writer.Stdout();
      return static_cast<size_t>(std::count(out.begin(), out.end(), '\n'));
    };
    while (linesWritten() < killAfter && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    // A further moment of up to 5 ms: the kill lands anywhere in a transaction.
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 5000)(random)));
    writer.Signal(SIGKILL);
    ASSERT_EQ(writer.Wait(10s), 128 + SIGKILL) << writer.Stderr();
    const std::string out = writer.Stdout();
    for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) committed.insert(out.substr(at, end - at));
    ASSERT_GE(committed.size(), killAfter);

    EXPECT_EQ(Scalar(path, "PRAGMA integrity_check"), "ok");
    std::vector<HistoryRecord> records;
    std::string diagnostic;
    ASSERT_TRUE(Open()->Query({}, records, diagnostic)) << diagnostic;
    std::set<std::string> stored;
    for (const HistoryRecord& r : records) {
      stored.insert(r.id);
      EXPECT_EQ(r.steps.size(), 3u) << r.id;
      EXPECT_EQ(r.file, std::string(2000, 'f')) << r.id;
    }
    // At most the one the kill caught between its commit and its line.
    for (const std::string& id : committed) EXPECT_TRUE(stored.count(id)) << id;
    EXPECT_LE(stored.size(), committed.size() + 1);
    committed = stored;
  }
}

TEST(HistoryFormat, TableJsonCsvAndCounts) {
  std::vector<HistoryRecord> records = {Record("d", "2026-12-17T10:00:00.000Z", "COM3", "ok"),
                                        Record("c", "2026-12-17T09:00:00.000Z", "COM4", "failed"),
                                        Record("b", "2026-12-16T09:00:00.000Z", "COM5", "ok"),
                                        Record("a", "2026-12-15T09:00:00.000Z", "COM\x1b[2J", "ok")};
  records[2].totalMs = 6000;
  records[3].totalMs = 5000;

  const std::string table = HistoryTable(records, true);
  EXPECT_EQ(table.substr(0, table.find('\n')).find("START (UTC)"), 0u) << table;
  EXPECT_NE(table.find("2026-12-17 10:00:00  COM3"), std::string::npos) << table;
  EXPECT_NE(table.find("2.17 -> 2.18"), std::string::npos) << table;
  EXPECT_NE(table.find("fw, \"new\".bot"), std::string::npos) << table;
  EXPECT_EQ(table.find('\x1b'), std::string::npos) << table;
  EXPECT_EQ(HistoryTable({}, false), "No flashes on record.\n");

  const Json json = Json::parse(HistoryJson(records));
  ASSERT_EQ(json.size(), 4u);
  EXPECT_EQ(json[0]["id"], "d");
  EXPECT_EQ(json[1]["verify_found"], nullptr);
  EXPECT_EQ(json[1]["reason"], "no_answer");
  EXPECT_EQ(json[0]["steps"][1]["transfer_ms"], 3000);
  EXPECT_EQ(json[3]["port"], "COM\x1b[2J");

  const std::string csv = HistoryCsv(records);
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
            "id,start,end,station,operator,version,port,device,usb_identity,boot_loader_rev,flash_id,firmware_before,"
            "verify_expected,verify_found,file,file_size,sha256,outcome,reason,bytes_sent,total_ms,steps");
  EXPECT_NE(csv.find("\r\nd,2026-12-17T10:00:00.000Z,2026-12-17T10:00:00.000Z,line-4,ada,1.0.0.0,COM3,/dev/pts/9,,2.05,"
                     "28F160,2.17,2.18,2.18,\"/images/fw, \"\"new\"\".bot\",50000,"),
            std::string::npos)
      << csv;
  EXPECT_NE(csv.find(",ok,ok,50000,4000,info=300 flash=3500\r\n"), std::string::npos) << csv;

  // ok: 4000, 6000, 5000 -> median 5000; failed: 1000.
  const Json stats = Json::parse(HistoryStatsJson(records));
  EXPECT_EQ(stats["records"], 4);
  EXPECT_EQ(stats["outcomes"], Json::parse(R"([{"outcome":"failed","count":1,"median_ms":1000},
                                               {"outcome":"ok","count":3,"median_ms":5000}])"));
  EXPECT_EQ(stats["reasons"], Json::parse(R"([{"reason":"no_answer","count":1},{"reason":"ok","count":3}])"));
  EXPECT_EQ(stats["firmware"], Json::parse(R"([{"firmware":null,"count":1},{"firmware":"2.18","count":3}])"));
  EXPECT_EQ(stats["steps"], Json::parse(R"([{"step":"flash","runs":4,"median_ms":3500},{"step":"info","runs":4,"median_ms":300}])"));
  const std::string text = HistoryStatsText(records, false);
  EXPECT_NE(text.find("\nok           3      5.000 s\n"), std::string::npos) << text;
}

}  // namespace
