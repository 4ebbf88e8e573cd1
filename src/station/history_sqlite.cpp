// The local history: one SQLite file, written in WAL mode, one transaction per record, so
// that a process killed at any moment leaves every committed record whole and none half.
#include "station/history_store.h"

#ifdef FWDL_HAVE_SQLITE
#include <sqlite3.h>

#include <functional>
#include <utility>

namespace {

// Another writer (a child of the same line run, a second station process) holds the file at
// most for one record's transaction; this is far longer than that.
constexpr int kBusyTimeoutMs = 5000;

// Each step takes the schema from the version before it to its own; a later version adds a
// step at the end. PRAGMA user_version holds how many steps a file has had (0: a new file).
const char* const kMigrations[] = {
    // 1: the records and the durations of their steps.
    "CREATE TABLE history ("
    " id TEXT PRIMARY KEY,"
    " start_utc TEXT NOT NULL,"
    " end_utc TEXT NOT NULL,"
    " station TEXT NOT NULL,"
    " operator TEXT NOT NULL,"
    " version TEXT NOT NULL,"
    " port TEXT NOT NULL,"
    " device TEXT,"
    " usb_identity TEXT,"
    " boot_loader_rev TEXT,"
    " flash_id TEXT,"
    " firmware_before TEXT,"
    " verify_expected TEXT,"
    " verify_found TEXT,"
    " file TEXT,"
    " file_size INTEGER,"
    " sha256 TEXT,"
    " outcome TEXT NOT NULL,"
    " reason TEXT NOT NULL,"
    " bytes_sent INTEGER NOT NULL,"
    " total_ms INTEGER NOT NULL);"
    "CREATE INDEX history_by_start ON history(start_utc);"
    "CREATE TABLE history_steps ("
    " record_id TEXT NOT NULL REFERENCES history(id) ON DELETE CASCADE,"
    " position INTEGER NOT NULL,"
    " step TEXT NOT NULL,"
    " total_ms INTEGER NOT NULL,"
    " query_ms INTEGER NOT NULL,"
    " transfer_ms INTEGER NOT NULL,"
    " pause_ms INTEGER NOT NULL,"
    " PRIMARY KEY (record_id, position));",
};
// Counts the entries of kMigrations, so appending a step raises the version this program writes
// and expects; with the one step shown it is 1.
constexpr int kSchemaVersion = static_cast<int>(std::size(kMigrations));

// Owns one prepared statement and finalizes it on destruction; a failed prepare leaves the handle
// null, which operator bool reports and each caller checks before binding or stepping. Bind
// indexes are 1-based, column indexes 0-based, as in SQLite.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  explicit operator bool() const { return statement_ != nullptr; }
  sqlite3_stmt* get() const { return statement_; }

  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go away before the statement
  // steps; the explicit length keeps embedded NUL bytes.
  void Bind(int at, const std::string& text) { sqlite3_bind_text(statement_, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT); }
  void Bind(int at, const std::optional<std::string>& text) {
    if (text) Bind(at, *text);
    else sqlite3_bind_null(statement_, at);
  }
  void Bind(int at, int64_t value) { sqlite3_bind_int64(statement_, at, value); }
  // Unsigned values go in as signed 64-bit integers and MaybeInteger casts them back, so a value
  // above INT64_MAX round-trips through a negative stored number.
  void Bind(int at, const std::optional<uint64_t>& value) {
    if (value) Bind(at, static_cast<int64_t>(*value));
    else sqlite3_bind_null(statement_, at);
  }

  // A NULL column yields an empty string; the length comes from sqlite3_column_bytes, called after
  // sqlite3_column_text so the byte count matches the text just converted.
  std::string Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement_, column))) : std::string();
  }
  // Checks the type first, since Text would turn NULL into an empty string and lose the
  // difference.
  std::optional<std::string> MaybeText(int column) const {
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    return Text(column);
  }
  int64_t Integer(int column) const { return sqlite3_column_int64(statement_, column); }
  std::optional<uint64_t> MaybeInteger(int column) const {
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    return static_cast<uint64_t>(Integer(column));
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// Owns the connection handed in and closes it on destruction, also when Prepare fails; Prepare
// must succeed before Append or Query is used.
class SqliteHistory : public HistoryStore {
 public:
  SqliteHistory(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  ~SqliteHistory() override { sqlite3_close(db_); }
  SqliteHistory(const SqliteHistory&) = delete;
  SqliteHistory& operator=(const SqliteHistory&) = delete;

  bool Prepare(std::string& diagnostic) {
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
    // Several new processes may reach a new file at once: each waits for the others' locks.
    if (!Run("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;", "cannot open", diagnostic))
      return false;
    return Migrate(diagnostic);
  }

  bool Append(const HistoryRecord& record, std::string& diagnostic) override {
    // BEGIN IMMEDIATE takes the write lock before any insert, so a competing writer waits here
    // under the busy timeout rather than failing partway through the record.
    if (!Run("BEGIN IMMEDIATE", "cannot store the record", diagnostic)) return false;
    // A duplicate id breaks the primary key and fails InsertRecord; InsertSteps runs only after
    // the record row exists, which the foreign key on history_steps needs.
    const bool stored = InsertRecord(record) && InsertSteps(record);
    if (!stored) {
      // Taken before ROLLBACK, which would replace the connection's error message with its own.
      diagnostic = Failed("cannot store the record");
      std::string ignored;
      Run("ROLLBACK", "", ignored);
      return false;
    }
    // A failed COMMIT may leave the transaction open; the ROLLBACK ends it with its own error
    // ignored, and the diagnostic keeps the COMMIT's reason.
    if (!Run("COMMIT", "cannot store the record", diagnostic)) {
      std::string ignored;
      Run("ROLLBACK", "", ignored);
      return false;
    }
    return true;
  }

  bool Query(const HistoryFilter& filter, std::vector<HistoryRecord>& records, std::string& diagnostic) override {
    std::string sql =
        "SELECT id, start_utc, end_utc, station, operator, version, port, device, usb_identity, boot_loader_rev,"
        " flash_id, firmware_before, verify_expected, verify_found, file, file_size, sha256, outcome, reason,"
        " bytes_sent, total_ms FROM history WHERE 1";
    // Each filter keeps its fixed parameter number even when earlier ones are absent: with only a
    // port set the SQL holds just ?2, and ReadRecords binds index 2 alone.
    if (filter.sinceUtc) sql += " AND start_utc >= ?1";
    if (filter.port) sql += " AND port = ?2";
    if (filter.outcome) sql += " AND outcome = ?3";
    // Newest first: the fixed-width ISO 8601 UTC text sorts in time order, and rowid breaks ties
    // between equal starts with the later insert first.
    sql += " ORDER BY start_utc DESC, rowid DESC";
    if (filter.limit) sql += " LIMIT ?4";
    // One read transaction: the steps belong to the very records listed.
    if (!Run("BEGIN", "cannot read the history", diagnostic)) return false;
    // ReadRecords appends to `records` without clearing it; ReadSteps then fills each record's
    // steps with one lookup per record.
    const bool read = ReadRecords(sql, filter, records) && ReadSteps(records);
    if (!read) diagnostic = Failed("cannot read the history");
    std::string ignored;
    // Ends the read transaction whether or not the reads succeeded; a failure here does not change
    // the result.
    Run("COMMIT", "", ignored);
    return read;
  }

 private:
  int SchemaVersion() {
    Statement read(db_, "PRAGMA user_version");
    return read && sqlite3_step(read.get()) == SQLITE_ROW ? static_cast<int>(read.Integer(0)) : -1;
  }

  // A file already up to date is only read (a reader may lack the right to write it); else the
  // steps it lacks run in one transaction, after another process may have run them first.
  bool Migrate(std::string& diagnostic) {
    // Read without a lock first, so an up-to-date file needs no write transaction.
    int version = SchemaVersion();
    if (version == kSchemaVersion) return true;
    if (version >= 0 && version < kSchemaVersion) {
      if (!Run("BEGIN IMMEDIATE", "cannot update the history's schema", diagnostic)) return false;
      // Read again under the write lock: another process may have run the steps between the first
      // read and BEGIN IMMEDIATE.
      version = SchemaVersion();
    }
    if (version < 0) {
      diagnostic = Failed("cannot read the history's schema version");
      std::string ignored;
      Run("ROLLBACK", "", ignored);
      return false;
    }
    // A file from a newer program is refused rather than used with a schema this code does not
    // know.
    if (version > kSchemaVersion) {
      std::string ignored;
      Run("ROLLBACK", "", ignored);
      diagnostic = path_ + ": the history has schema version " + std::to_string(version) +
                   ", newer than this program's " + std::to_string(kSchemaVersion) + "; use a newer program";
      return false;
    }
    // Example: a new file reads 0, so kMigrations[0] runs and user_version becomes 1, both inside
    // the one transaction, so a failure rolls back the tables and the version together.
    for (int step = version; step < kSchemaVersion; ++step) {
      const std::string setVersion = "PRAGMA user_version=" + std::to_string(step + 1);
      // sqlite3_exec runs every semicolon-separated statement of a step, here two tables and an
      // index.
      if (!Run(kMigrations[step], "cannot update the history's schema", diagnostic) ||
          !Run(setVersion.c_str(), "cannot update the history's schema", diagnostic)) {
        std::string ignored;
        Run("ROLLBACK", "", ignored);
        return false;
      }
    }
    return Run("COMMIT", "cannot update the history's schema", diagnostic);
  }

  // Parameter numbers follow the column list; empty optional fields bind NULL, and the unsigned
  // counts go in as int64.
  bool InsertRecord(const HistoryRecord& r) {
    Statement insert(db_,
                     "INSERT INTO history (id, start_utc, end_utc, station, operator, version, port, device,"
                     " usb_identity, boot_loader_rev, flash_id, firmware_before, verify_expected, verify_found, file,"
                     " file_size, sha256, outcome, reason, bytes_sent, total_ms)"
                     " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21)");
    if (!insert) return false;
    insert.Bind(1, r.id);
    insert.Bind(2, r.startUtc);
    insert.Bind(3, r.endUtc);
    insert.Bind(4, r.station);
    insert.Bind(5, r.operatorName);
    insert.Bind(6, r.version);
    insert.Bind(7, r.port);
    insert.Bind(8, r.device);
    insert.Bind(9, r.usbIdentity);
    insert.Bind(10, r.bootLoaderRev);
    insert.Bind(11, r.flashId);
    insert.Bind(12, r.firmwareBefore);
    insert.Bind(13, r.verifyExpected);
    insert.Bind(14, r.verifyFound);
    insert.Bind(15, r.file);
    insert.Bind(16, r.fileSize);
    insert.Bind(17, r.sha256);
    insert.Bind(18, r.outcome);
    insert.Bind(19, r.reason);
    insert.Bind(20, static_cast<int64_t>(r.bytesSent));
    insert.Bind(21, static_cast<int64_t>(r.totalMs));
    return sqlite3_step(insert.get()) == SQLITE_DONE;
  }

  bool InsertSteps(const HistoryRecord& r) {
    Statement insert(db_,
                     "INSERT INTO history_steps (record_id, position, step, total_ms, query_ms, transfer_ms, pause_ms)"
                     " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!insert) return false;
    // The position column takes the vector index, so reading in position order rebuilds the steps
    // in their original order; resetting before each rebind lets one prepared statement serve
    // every step.
    for (size_t i = 0; i < r.steps.size(); ++i) {
      const HistoryStepDuration& step = r.steps[i];
      sqlite3_reset(insert.get());
      insert.Bind(1, r.id);
      insert.Bind(2, static_cast<int64_t>(i));
      insert.Bind(3, step.step);
      insert.Bind(4, static_cast<int64_t>(step.totalMs));
      insert.Bind(5, static_cast<int64_t>(step.queryMs));
      insert.Bind(6, static_cast<int64_t>(step.transferMs));
      insert.Bind(7, static_cast<int64_t>(step.pauseMs));
      if (sqlite3_step(insert.get()) != SQLITE_DONE) return false;
    }
    return true;
  }

  // Binds only the parameters Query put into `sql`, under the same numbers; each row becomes a
  // record with empty steps, and NULL optional columns become nullopt.
  bool ReadRecords(const std::string& sql, const HistoryFilter& filter, std::vector<HistoryRecord>& records) {
    Statement select(db_, sql.c_str());
    if (!select) return false;
    if (filter.sinceUtc) select.Bind(1, *filter.sinceUtc);
    if (filter.port) select.Bind(2, *filter.port);
    if (filter.outcome) select.Bind(3, *filter.outcome);
    if (filter.limit) select.Bind(4, static_cast<int64_t>(*filter.limit));
    int result;
    while ((result = sqlite3_step(select.get())) == SQLITE_ROW) {
      HistoryRecord r;
      r.id = select.Text(0);
      r.startUtc = select.Text(1);
      r.endUtc = select.Text(2);
      r.station = select.Text(3);
      r.operatorName = select.Text(4);
      r.version = select.Text(5);
      r.port = select.Text(6);
      r.device = select.MaybeText(7);
      r.usbIdentity = select.MaybeText(8);
      r.bootLoaderRev = select.MaybeText(9);
      r.flashId = select.MaybeText(10);
      r.firmwareBefore = select.MaybeText(11);
      r.verifyExpected = select.MaybeText(12);
      r.verifyFound = select.MaybeText(13);
      r.file = select.MaybeText(14);
      r.fileSize = select.MaybeInteger(15);
      r.sha256 = select.MaybeText(16);
      r.outcome = select.Text(17);
      r.reason = select.Text(18);
      r.bytesSent = static_cast<uint64_t>(select.Integer(19));
      r.totalMs = static_cast<uint32_t>(select.Integer(20));
      records.push_back(std::move(r));
    }
    // Any result other than SQLITE_DONE after the rows, such as a busy or corrupt-file error,
    // fails the read, though rows already appended stay in `records`.
    return result == SQLITE_DONE;
  }

  // One statement prepared once and reset for each record; a record with no step rows keeps an
  // empty steps list.
  bool ReadSteps(std::vector<HistoryRecord>& records) {
    Statement select(db_,
                     "SELECT step, total_ms, query_ms, transfer_ms, pause_ms FROM history_steps"
                     " WHERE record_id = ?1 ORDER BY position");
    if (!select) return false;
    for (HistoryRecord& record : records) {
      sqlite3_reset(select.get());
      select.Bind(1, record.id);
      int result;
      while ((result = sqlite3_step(select.get())) == SQLITE_ROW) {
        record.steps.push_back({select.Text(0), static_cast<uint32_t>(select.Integer(1)),
                                static_cast<uint32_t>(select.Integer(2)), static_cast<uint32_t>(select.Integer(3)),
                                static_cast<uint32_t>(select.Integer(4))});
      }
      if (result != SQLITE_DONE) return false;
    }
    return true;
  }

  // Runs `sql`; on failure sets `diagnostic` to "PATH: WHAT: the reason".
  bool Run(const char* sql, const char* what, std::string& diagnostic) {
    // Passing no callback discards any rows the SQL returns.
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    diagnostic = Failed(what);
    return false;
  }

  // Reads the connection's latest error, so it must be called before another statement runs on
  // db_.
  std::string Failed(const char* what) const { return path_ + ": " + what + ": " + sqlite3_errmsg(db_); }

  sqlite3* db_;
  std::string path_;
};

// On a failed open SQLite may still hand back a handle carrying the message, else only the code is
// described; sqlite3_close accepts a null handle. If Prepare fails, the store's destructor closes
// the connection.
std::unique_ptr<HistoryStore> Open(const std::string& path, int flags, std::string& diagnostic) {
  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (opened != SQLITE_OK) {
    diagnostic = path + ": cannot open the history: " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(opened));
    sqlite3_close(db);
    return nullptr;
  }
  auto store = std::make_unique<SqliteHistory>(db, path);
  if (!store->Prepare(diagnostic)) return nullptr;
  return store;
}

}  // namespace

bool SqliteHistoryAvailable() { return true; }

std::unique_ptr<HistoryStore> OpenSqliteHistory(const std::string& path, std::string& diagnostic) {
  // CREATE makes a new file when none exists; NOMUTEX drops SQLite's per-connection locking, so
  // one store must not be used from two threads at once.
  return Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, diagnostic);
}

std::unique_ptr<HistoryStore> OpenExistingSqliteHistory(const std::string& path, std::string& diagnostic) {
  // Without SQLITE_OPEN_CREATE a missing file fails to open instead of being created empty.
  return Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, diagnostic);
}

#else

// Without the SQLite library both openers fail, with kHistoryUnavailable as the diagnostic.
bool SqliteHistoryAvailable() { return false; }

std::unique_ptr<HistoryStore> OpenSqliteHistory(const std::string&, std::string& diagnostic) {
  diagnostic = kHistoryUnavailable;
  return nullptr;
}

std::unique_ptr<HistoryStore> OpenExistingSqliteHistory(const std::string&, std::string& diagnostic) {
  diagnostic = kHistoryUnavailable;
  return nullptr;
}

#endif
