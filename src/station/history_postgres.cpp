/*
 * Reads and writes history records on a PostgreSQL server through libpq, which is loaded at run
 * time rather than linked. ConnectPostgresHistory loads the library once per process and connects
 * with a short default timeout. It then silences notices and has EnsureSchema create or check the
 * tables inside a transaction held under an advisory lock. Append sends a record and its steps in
 * one statement built from the shared column list. Query builds a filtered, newest-first SELECT
 * and rebuilds records from text columns. Every statement passes through Run, which sends values
 * as parameters and cuts errors to one line.
 */
#include "station/history_postgres.h"

#include <libpq-fe.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <nlohmann/json.hpp>
#include <vector>

#include "common/diagnostics.h"
#include "platform/module_loader.h"
#include "station/history_db_url.h"
#include "station/history_steps_json.h"

namespace {

// The schema this program writes; a server holding a newer one is left alone.
constexpr int kSchemaVersion = 1;
// A short wait: a station whose server is away queues its record locally instead.
constexpr const char* kDefaultConnectTimeoutSeconds = "3";
// Serialises schema creation between stations that connect to a new database at once.
constexpr const char* kSchemaLockKey = "7370521941";

// Function pointers resolved from the loaded libpq, plus the module that keeps them valid; it must
// outlive every connection made through them.
struct PqLibrary {
  decltype(&PQconnectdbParams) connect;
  decltype(&PQstatus) status;
  decltype(&PQerrorMessage) errorMessage;
  decltype(&PQfinish) finish;
  decltype(&PQsetNoticeProcessor) setNoticeProcessor;
  decltype(&PQexecParams) execParams;
  decltype(&PQresultStatus) resultStatus;
  decltype(&PQresultErrorMessage) resultErrorMessage;
  decltype(&PQclear) clear;
  decltype(&PQntuples) tuples;
  decltype(&PQgetvalue) value;
  decltype(&PQgetisnull) isNull;
  std::unique_ptr<platform::LoadedModule> module;
};

template <typename Function>
bool Find(const platform::LoadedModule& module, const char* name, Function& function) {
  // Casting the symbol to each pointer's own type lets one template fill every field.
  function = reinterpret_cast<Function>(module.Symbol(name));
  return function != nullptr;
}

std::unique_ptr<PqLibrary> LoadPq(std::string& problem) {
  platform::ModuleLoad load = platform::LoadSystemLibrary("libpq.so.5");
  if (load.outcome != platform::ModuleLoad::Loaded) {
    problem = "the PostgreSQL client library is not installed (" + load.reason + ")";
    return nullptr;
  }
  auto pq = std::make_unique<PqLibrary>();
  const platform::LoadedModule& m = *load.module;
  // Every function must resolve: && stops at the first missing one, and the whole library is then
  // refused.
  const bool complete = Find(m, "PQconnectdbParams", pq->connect) && Find(m, "PQstatus", pq->status) &&
                        Find(m, "PQerrorMessage", pq->errorMessage) && Find(m, "PQfinish", pq->finish) &&
                        Find(m, "PQsetNoticeProcessor", pq->setNoticeProcessor) &&
                        Find(m, "PQexecParams", pq->execParams) && Find(m, "PQresultStatus", pq->resultStatus) &&
                        Find(m, "PQresultErrorMessage", pq->resultErrorMessage) && Find(m, "PQclear", pq->clear) &&
                        Find(m, "PQntuples", pq->tuples) && Find(m, "PQgetvalue", pq->value) &&
                        Find(m, "PQgetisnull", pq->isNull);
  if (!complete) {
    problem = "the PostgreSQL client library lacks functions this program calls";
    return nullptr;
  }
  // Moving the module in ties its lifetime to the pointers it backs.
  pq->module = std::move(load.module);
  return pq;
}

// Loaded once per process, on the first server named; kept to the end.
const PqLibrary* Pq(std::string& problem) {
  static std::string loadProblem;
  // A function-local static is initialised once and thread-safely, so a failed load is not retried
  // and every later call gets the same problem text.
  static const std::unique_ptr<PqLibrary> pq = LoadPq(loadProblem);
  problem = loadProblem;
  return pq.get();
}

// libpq's texts end in a newline and may add hint lines; a diagnostic is one line.
std::string FirstLine(const char* text) {
  std::string line = text ? text : "";
  // Example: "a\nHINT: b\n" gives "a", with trailing spaces and CRs removed; empty text gives "no
  // reason given".
  line = line.substr(0, line.find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line.empty() ? "no reason given" : line;
}

// The columns of a record, in the order the statements below name them; the same tables and
// columns as the local file, so that one query reads either.
constexpr const char* kColumns =
    "id, start_utc, end_utc, station, operator, version, port, device, usb_identity, boot_loader_rev, flash_id, "
    "firmware_before, verify_expected, verify_found, file, file_size, sha256, outcome, reason, bytes_sent, "
    "total_ms";
// Must equal the number of names in kColumns: Append numbers its placeholders $1 to $21 from it
// and passes the steps as $22.
constexpr int kColumnCount = 21;

constexpr const char* kCreateSchemaTable = "CREATE TABLE IF NOT EXISTS history_schema (version integer NOT NULL)";
// Times are stored as timestamptz, so ordering and the since filter compare instants, not text.
constexpr const char* kCreateRecords =
    "CREATE TABLE IF NOT EXISTS history ("
    "id text PRIMARY KEY, start_utc timestamptz NOT NULL, end_utc timestamptz NOT NULL, station text NOT NULL, "
    "operator text NOT NULL, version text NOT NULL, port text NOT NULL, device text, usb_identity text, "
    "boot_loader_rev text, flash_id text, firmware_before text, verify_expected text, verify_found text, "
    "file text, file_size bigint, sha256 text, outcome text NOT NULL, reason text NOT NULL, "
    "bytes_sent bigint NOT NULL, total_ms bigint NOT NULL)";
// Serves Query's ordering by start_utc and its since condition.
constexpr const char* kCreateStartIndex = "CREATE INDEX IF NOT EXISTS history_by_start ON history (start_utc)";
// ON DELETE CASCADE removes a record's steps with it; position keeps their order within the
// record.
constexpr const char* kCreateSteps =
    "CREATE TABLE IF NOT EXISTS history_steps ("
    "record_id text NOT NULL REFERENCES history(id) ON DELETE CASCADE, position integer NOT NULL, "
    "step text NOT NULL, total_ms bigint NOT NULL, query_ms bigint NOT NULL, transfer_ms bigint NOT NULL, "
    "pause_ms bigint NOT NULL, PRIMARY KEY (record_id, position))";

// The steps go with the record in one statement: both are stored or neither, and a record that
// is there already (sent twice) gets no second set.
constexpr const char* kInsertStepsOfNewRecord =
    ") INSERT INTO history_steps (record_id, position, step, total_ms, query_ms, transfer_ms, pause_ms) "
    "SELECT added.id, s.n - 1, s.e->>'step', (s.e->>'total_ms')::bigint, (s.e->>'query_ms')::bigint, "
    "(s.e->>'transfer_ms')::bigint, (s.e->>'pause_ms')::bigint "
    "FROM added CROSS JOIN LATERAL jsonb_array_elements($22::jsonb) WITH ORDINALITY AS s(e, n)";

// A correlated subquery that folds one record's steps into a JSON array ordered by position, '[]'
// when there are none, returned as text for StepsFrom.
constexpr const char* kStepsOfRecord =
    "(SELECT coalesce(jsonb_agg(jsonb_build_object('step', step, 'total_ms', total_ms, 'query_ms', query_ms, "
    "'transfer_ms', transfer_ms, 'pause_ms', pause_ms) ORDER BY position), '[]'::jsonb) "
    "FROM history_steps WHERE record_id = history.id)::text";

// Times come back in the form they went in: ISO 8601 UTC with milliseconds.
constexpr const char* kUtcText = "to_char(%s AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')";

// Example: UtcColumn("end_utc") wraps end_utc in the to_char format above.
std::string UtcColumn(const char* column) {
  std::string text = kUtcText;
  text.replace(text.find("%s"), 2, column);
  return text;
}

std::vector<HistoryStepDuration> StepsFrom(const std::string& text) {
  // Parsed without exceptions: malformed text yields a discarded value instead of throwing.
  return StepsFromJson(nlohmann::json::parse(text, nullptr, false));
}

// Statement parameters as text, a missing value as SQL NULL.
class Parameters {
 public:
  // Each Add appends one value, so the order of calls fixes the $n numbering in the statement.
  void Add(const std::string& value) { values_.push_back(value); }
  void Add(const std::optional<std::string>& value) { values_.push_back(value); }
  // Numbers go as decimal text, converted by the statement's casts or column types.
  void Add(uint64_t value) { values_.push_back(std::to_string(value)); }
  void Add(const std::optional<uint64_t>& value) {
    values_.push_back(value ? std::optional<std::string>(std::to_string(*value)) : std::nullopt);
  }
  int Count() const { return static_cast<int>(values_.size()); }
  // The pointers point into values_, so they hold only while this object lives unchanged.
  std::vector<const char*> Pointers() const {
    std::vector<const char*> pointers;
    for (const auto& v : values_) pointers.push_back(v ? v->c_str() : nullptr);
    return pointers;
  }

 private:
  std::vector<std::optional<std::string>> values_;
};

class PostgresHistory : public HistoryStore {
 public:
  // The connection is finished through the same loaded library by the Finish deleter.
  PostgresHistory(const PqLibrary& pq, PGconn* connection) : pq_(pq), connection_(connection, Finish{&pq}) {}

  bool EnsureSchema(std::string& diagnostic) {
    // pg_advisory_xact_lock is held until COMMIT or ROLLBACK, so a second station waits at the
    // lock and then finds the tables already made.
    if (!Run("BEGIN", {}, diagnostic)) return false;
    Parameters lockKey;
    lockKey.Add(std::string(kSchemaLockKey));
    Result version;
    const bool ready = Run("SELECT pg_advisory_xact_lock($1::bigint)", lockKey, diagnostic) &&
                       Run(kCreateSchemaTable, {}, diagnostic) &&
                       Run("SELECT max(version) FROM history_schema", {}, diagnostic, &version) &&
                       BringUpToDate(version, diagnostic);
    std::string ignored;
    if (!ready) {
      // The rollback's own error is ignored so the diagnostic keeps the first failure.
      Run("ROLLBACK", {}, ignored);
      return false;
    }
    return Run("COMMIT", {}, diagnostic);
  }

  bool Append(const HistoryRecord& r, std::string& diagnostic) override {
    Parameters p;
    p.Add(r.id);
    p.Add(r.startUtc);
    p.Add(r.endUtc);
    p.Add(r.station);
    p.Add(r.operatorName);
    p.Add(r.version);
    p.Add(r.port);
    p.Add(r.device);
    p.Add(r.usbIdentity);
    p.Add(r.bootLoaderRev);
    p.Add(r.flashId);
    p.Add(r.firmwareBefore);
    p.Add(r.verifyExpected);
    p.Add(r.verifyFound);
    p.Add(r.file);
    p.Add(r.fileSize);
    p.Add(r.sha256);
    p.Add(r.outcome);
    p.Add(r.reason);
    p.Add(r.bytesSent);
    // Widened to reach the uint64_t overload.
    p.Add(static_cast<uint64_t>(r.totalMs));
    // The steps travel as one JSON text, the $22 that kInsertStepsOfNewRecord unpacks.
    p.Add(StepsJson(r.steps).dump());
    std::string placeholders;
    // Builds "$1, $2, ..., $21".
    for (int i = 1; i <= kColumnCount; ++i) placeholders += (i > 1 ? ", $" : "$") + std::to_string(i);
    // A record a station sends again (its first sending committed on the server but was never
    // confirmed) is already there: it is kept once.
    const std::string insert = std::string("WITH added AS (INSERT INTO history (") + kColumns + ") VALUES (" +
                               placeholders + ") ON CONFLICT (id) DO NOTHING RETURNING id" +
                               kInsertStepsOfNewRecord;
    if (Run(insert.c_str(), p, diagnostic)) return true;
    diagnostic = "the history server refused the record: " + diagnostic;
    return false;
  }

  bool Query(const HistoryFilter& filter, std::vector<HistoryRecord>& records, std::string& diagnostic) override {
    std::string sql = std::string("SELECT id, ") + UtcColumn("start_utc") + ", " + UtcColumn("end_utc") +
                      ", station, operator, version, port, device, usb_identity, boot_loader_rev, flash_id, "
                      "firmware_before, verify_expected, verify_found, file, file_size, sha256, outcome, reason, "
                      "bytes_sent, total_ms, " + kStepsOfRecord + " FROM history";
    Parameters p;
    std::vector<std::string> conditions;
    // Each condition takes its $n from the parameter count so far, so numbers stay in step
    // whichever filters are set; port and outcome alone give $1 and $2.
    if (filter.sinceUtc) {
      p.Add(*filter.sinceUtc);
      conditions.push_back("start_utc >= $" + std::to_string(p.Count()) + "::timestamptz");
    }
    if (filter.port) {
      p.Add(*filter.port);
      conditions.push_back("port = $" + std::to_string(p.Count()));
    }
    if (filter.outcome) {
      p.Add(*filter.outcome);
      conditions.push_back("outcome = $" + std::to_string(p.Count()));
    }
    for (size_t i = 0; i < conditions.size(); ++i) sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
    // id orders records that started at the same instant, so the listing order is stable.
    sql += " ORDER BY start_utc DESC, id DESC";
    if (filter.limit) {
      // The limit is a parameter too, numbered after the filters.
      p.Add(static_cast<uint64_t>(*filter.limit));
      sql += " LIMIT $" + std::to_string(p.Count()) + "::bigint";
    }
    Result rows;
    if (!Run(sql.c_str(), p, diagnostic, &rows)) {
      diagnostic = "the history server could not list records: " + diagnostic;
      return false;
    }
    records.clear();
    // records is cleared only after the query succeeded, so a failure leaves the caller's vector
    // as it was.
    for (int row = 0; row < pq_.tuples(rows.get()); ++row) records.push_back(RecordAt(rows.get(), row));
    return true;
  }

 private:
  struct Finish {
    const PqLibrary* pq;
    void operator()(PGconn* c) const { pq->finish(c); }
  };
  struct Clear {
    const PqLibrary* pq;
    void operator()(PGresult* r) const { pq->clear(r); }
  };
  using Result = std::unique_ptr<PGresult, Clear>;

  // Every statement goes with its values apart from its text.
  bool Run(const char* sql, const Parameters& parameters, std::string& diagnostic, Result* rows = nullptr) {
    const std::vector<const char*> values = parameters.Pointers();
    // Every parameter and result is in text format: null lengths and formats, and 0 as the last
    // argument.
    Result result(pq_.execParams(connection_.get(), sql, parameters.Count(), nullptr,
                                 values.empty() ? nullptr : values.data(), nullptr, nullptr, 0),
                  Clear{&pq_});
    // A null result means libpq got no result object; the connection holds the message.
    if (!result) {
      diagnostic = FirstLine(pq_.errorMessage(connection_.get()));
      return false;
    }
    const ExecStatusType status = pq_.resultStatus(result.get());
    // Statements without rows report COMMAND_OK and SELECTs report TUPLES_OK; any other status is
    // an error.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      diagnostic = FirstLine(pq_.resultErrorMessage(result.get()));
      return false;
    }
    // The result moves out only when asked for; otherwise Clear frees it on return.
    if (rows) *rows = std::move(result);
    return true;
  }

  // Version 0 is a database without our tables; each later version adds one step here.
  bool BringUpToDate(const Result& version, std::string& diagnostic) {
    // On an empty history_schema, max() returns one NULL row, which counts as version 0.
    const bool none = pq_.tuples(version.get()) == 0 || pq_.isNull(version.get(), 0, 0);
    const int current = none ? 0 : std::atoi(pq_.value(version.get(), 0, 0));
    // A newer server schema is refused, so this program writes nothing into it.
    if (current > kSchemaVersion) {
      diagnostic = "its schema is version " + std::to_string(current) + ", newer than this program's " +
                   std::to_string(kSchemaVersion);
      return false;
    }
    if (current == kSchemaVersion) return true;
    Parameters newVersion;
    newVersion.Add(static_cast<uint64_t>(kSchemaVersion));
    // Runs inside EnsureSchema's transaction, so a failure partway rolls everything back; the
    // version table is emptied before the insert to keep a single row.
    return Run(kCreateRecords, {}, diagnostic) && Run(kCreateStartIndex, {}, diagnostic) &&
           Run(kCreateSteps, {}, diagnostic) &&
           Run("DELETE FROM history_schema", {}, diagnostic) &&
           Run("INSERT INTO history_schema (version) VALUES ($1::integer)", newVersion, diagnostic);
  }

  std::optional<std::string> Text(PGresult* rows, int row, int column) const {
    if (pq_.isNull(rows, row, column)) return std::nullopt;
    return std::string(pq_.value(rows, row, column));
  }

  HistoryRecord RecordAt(PGresult* rows, int row) const {
    // NULL reads as empty text for the required columns.
    auto text = [&](int column) { return Text(rows, row, column).value_or(""); };
    // Base-10 unsigned parse; empty text gives 0.
    auto number = [&](int column) { return std::strtoull(text(column).c_str(), nullptr, 10); };
    HistoryRecord r;
    r.id = text(0);
    r.startUtc = text(1);
    r.endUtc = text(2);
    r.station = text(3);
    r.operatorName = text(4);
    r.version = text(5);
    r.port = text(6);
    r.device = Text(rows, row, 7);
    r.usbIdentity = Text(rows, row, 8);
    r.bootLoaderRev = Text(rows, row, 9);
    r.flashId = Text(rows, row, 10);
    r.firmwareBefore = Text(rows, row, 11);
    r.verifyExpected = Text(rows, row, 12);
    r.verifyFound = Text(rows, row, 13);
    r.file = Text(rows, row, 14);
    if (!pq_.isNull(rows, row, 15)) r.fileSize = number(15);
    r.sha256 = Text(rows, row, 16);
    r.outcome = text(17);
    r.reason = text(18);
    r.bytesSent = number(19);
    r.totalMs = static_cast<uint32_t>(number(20));
    // Column 21, after the 21 record columns, is the steps JSON from kStepsOfRecord.
    r.steps = StepsFrom(text(21));
    return r;
  }

  // Refers to the process-wide library from Pq, which is kept to the end of the process.
  const PqLibrary& pq_;
  std::unique_ptr<PGconn, Finish> connection_;
};

}  // namespace

std::unique_ptr<HistoryStore> ConnectPostgresHistory(const std::string& url, std::string& diagnostic) {
  // Only the masked URL appears in diagnostics; libpq gets the full one.
  const std::string where = MaskedUrl(url);
  std::string problem;
  const PqLibrary* pq = Pq(problem);
  if (!pq) {
    diagnostic = "cannot reach the history server " + where + ": " + problem;
    return nullptr;
  }
  // Later keywords override what the URL says, earlier ones only fill in: the timeout and the
  // name go first, so that a URL's own connect_timeout wins.
  const std::string program = ProgramName();
  const std::array<const char*, 4> keywords{"connect_timeout", "fallback_application_name", "dbname", nullptr};
  const std::array<const char*, 4> values{kDefaultConnectTimeoutSeconds, program.c_str(), url.c_str(), nullptr};
  // The final 1 (expand_dbname) makes libpq parse the URL given as dbname into its parts.
  PGconn* connection = pq->connect(keywords.data(), values.data(), 1);
  if (!connection) {
    diagnostic = "cannot reach the history server " + where + ": out of memory";
    return nullptr;
  }
  // Wrapped at once so the connection is finished on every return below, including after a failed
  // status.
  auto store = std::make_unique<PostgresHistory>(*pq, connection);
  if (pq->status(connection) != CONNECTION_OK) {
    diagnostic = "cannot reach the history server " + where + ": " + FirstLine(pq->errorMessage(connection));
    return nullptr;
  }
  // CREATE ... IF NOT EXISTS tells of what it skipped; the server's notices are not ours to print.
  pq->setNoticeProcessor(connection, [](void*, const char*) {}, nullptr);
  std::string schemaProblem;
  // A server that cannot be brought to this schema is not returned, so callers never append to it.
  if (!store->EnsureSchema(schemaProblem)) {
    diagnostic = "the history server " + where + " has no usable schema: " + schemaProblem;
    return nullptr;
  }
  return store;
}
