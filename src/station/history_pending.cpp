/*
 * Keeps history records that a shared server has not yet taken in a SQLite table, each stored as
 * one JSON text next to its id. OpenPendingHistory opens or creates the file. Prepare then sets
 * the busy timeout, switches to WAL and creates the table before Add, Waiting or Remove run.
 * Records pass through ToJson on the way in and FromJson on the way out. seq keeps the order of
 * adding, and the unique id makes a repeated Add change nothing.
 */
#include "station/history_pending.h"

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "station/history_steps_json.h"

namespace {

// Other stations' children write the same file at once: wait for them rather than fail.
constexpr int kBusyTimeoutMs = 10000;

// AUTOINCREMENT never reuses a removed seq, so ORDER BY seq stays oldest first.
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS pending_shared_records "
    "(seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE, record TEXT NOT NULL)";

nlohmann::json ToJson(const HistoryRecord& r) {
  const nlohmann::json steps = StepsJson(r.steps);
  nlohmann::json j = {{"id", r.id},          {"start_utc", r.startUtc}, {"end_utc", r.endUtc},
                      {"station", r.station}, {"operator", r.operatorName}, {"version", r.version},
                      {"port", r.port},       {"outcome", r.outcome},    {"reason", r.reason},
                      {"bytes_sent", r.bytesSent}, {"total_ms", r.totalMs}, {"steps", steps}};
  // Absent optionals are left out of the object rather than written as null; FromJson reads
  // missing and non-string values alike as absent.
  auto optional = [&j](const char* key, const auto& value) {
    if (value) j[key] = *value;
  };
  optional("device", r.device);
  optional("usb_identity", r.usbIdentity);
  optional("boot_loader_rev", r.bootLoaderRev);
  optional("flash_id", r.flashId);
  optional("firmware_before", r.firmwareBefore);
  optional("verify_expected", r.verifyExpected);
  optional("verify_found", r.verifyFound);
  optional("file", r.file);
  optional("file_size", r.fileSize);
  optional("sha256", r.sha256);
  return j;
}

HistoryRecord FromJson(const nlohmann::json& j) {
  HistoryRecord r;
  // Missing keys give empty text or zero, so a partial entry still yields a record.
  r.id = j.value("id", "");
  r.startUtc = j.value("start_utc", "");
  r.endUtc = j.value("end_utc", "");
  r.station = j.value("station", "");
  r.operatorName = j.value("operator", "");
  r.version = j.value("version", "");
  r.port = j.value("port", "");
  r.outcome = j.value("outcome", "");
  r.reason = j.value("reason", "");
  r.bytesSent = j.value("bytes_sent", uint64_t{0});
  r.totalMs = j.value("total_ms", 0u);
  auto text = [&j](const char* key) -> std::optional<std::string> {
    if (!j.contains(key) || !j[key].is_string()) return std::nullopt;
    return j[key].get<std::string>();
  };
  r.device = text("device");
  r.usbIdentity = text("usb_identity");
  r.bootLoaderRev = text("boot_loader_rev");
  r.flashId = text("flash_id");
  r.firmwareBefore = text("firmware_before");
  r.verifyExpected = text("verify_expected");
  r.verifyFound = text("verify_found");
  r.file = text("file");
  // file_size is taken only as an unsigned number; any other form leaves it absent.
  if (j.contains("file_size") && j["file_size"].is_number_unsigned()) r.fileSize = j["file_size"].get<uint64_t>();
  r.sha256 = text("sha256");
  if (j.contains("steps")) r.steps = StepsFromJson(j["steps"]);
  return r;
}

struct CloseDatabase {
  // sqlite3_close_v2 defers the real close until statements still open are finalised.
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

class SqlitePendingHistory : public PendingHistory {
 public:
  SqlitePendingHistory(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

  bool Prepare(std::string& diagnostic) {
    // Calls wait up to ten seconds on a locked file instead of failing at once.
    sqlite3_busy_timeout(db_.get(), kBusyTimeoutMs);
    // WAL lets readers work beside a writer; the table is created only when missing.
    return Exec("PRAGMA journal_mode=WAL", diagnostic) && Exec(kCreateTable, diagnostic);
  }

  bool Add(const HistoryRecord& record, std::string& diagnostic) override {
    // OR IGNORE makes a duplicate id a successful no-op.
    Statement s = Compile("INSERT OR IGNORE INTO pending_shared_records (id, record) VALUES (?1, ?2)", diagnostic);
    const std::string json = ToJson(record).dump();
    // The id goes into its own column as well as the JSON, so that the UNIQUE constraint and
    // Remove can match it.
    return s && BindText(s, 1, record.id) && BindText(s, 2, json) && Step(s, diagnostic);
  }

  bool Waiting(std::vector<HistoryRecord>& records, std::string& diagnostic) override {
    Statement s = Compile("SELECT record FROM pending_shared_records ORDER BY seq", diagnostic);
    if (!s) return false;
    // Cleared only after the statement compiled, so a compile failure leaves the caller's vector
    // untouched.
    records.clear();
    int step;
    while ((step = sqlite3_step(s.get())) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
      // Parsing without exceptions; a row that is not a JSON object is skipped rather than failing
      // the whole read.
      const nlohmann::json j = nlohmann::json::parse(text ? text : "", nullptr, false);
      if (j.is_object()) records.push_back(FromJson(j));
    }
    // Only SQLITE_DONE means every row was read; any other code ends the loop as a failure.
    if (step == SQLITE_DONE) return true;
    diagnostic = Problem();
    return false;
  }

  bool Remove(const std::string& id, std::string& diagnostic) override {
    Statement s = Compile("DELETE FROM pending_shared_records WHERE id = ?1", diagnostic);
    return s && BindText(s, 1, id) && Step(s, diagnostic);
  }

 private:
  // Each diagnostic names the file, then SQLite's latest message for this connection.
  std::string Problem() const { return path_ + ": " + sqlite3_errmsg(db_.get()); }

  bool Exec(const char* sql, std::string& diagnostic) {
    Statement s = Compile(sql, diagnostic);
    if (!s) return false;
    int step;
    while ((step = sqlite3_step(s.get())) == SQLITE_ROW) {
    }
    if (step == SQLITE_DONE) return true;
    diagnostic = Problem();
    return false;
  }

  Statement Compile(const char* sql, std::string& diagnostic) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr) != SQLITE_OK) {
      // sqlite3_finalize accepts null, so whatever prepare left behind is released.
      sqlite3_finalize(raw);
      diagnostic = Problem();
      return nullptr;
    }
    return Statement(raw);
  }

  static bool BindText(const Statement& s, int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the string need not outlive the bind.
    return sqlite3_bind_text(s.get(), index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
  }

  bool Step(const Statement& s, std::string& diagnostic) {
    if (sqlite3_step(s.get()) == SQLITE_DONE) return true;
    diagnostic = Problem();
    return false;
  }

  std::unique_ptr<sqlite3, CloseDatabase> db_;
  std::string path_;
};

}  // namespace

std::unique_ptr<PendingHistory> OpenPendingHistory(const std::string& path, std::string& diagnostic) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Made before the check, so the handle SQLite can allocate even on a failed open is closed on
  // every return.
  auto pending = std::make_unique<SqlitePendingHistory>(raw, path);
  if (opened != SQLITE_OK) {
    // A null handle means SQLite could not allocate one.
    diagnostic = path + ": " + (raw ? sqlite3_errmsg(raw) : "out of memory");
    return nullptr;
  }
  if (!pending->Prepare(diagnostic)) return nullptr;
  return pending;
}
