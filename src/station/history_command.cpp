/*
 * Lists the flash history: it finds where the history lives, opens a store chosen by the
 * location's form, queries it and prints the records. A PostgreSQL URL goes to
 * ConnectPostgresHistory. Any other location is a local SQLite path, opened only if it already
 * exists. The options' since, port, outcome and limit become one HistoryFilter for the store's
 * Query, and Listing turns the result into the table, JSON, CSV or statistics the options pick.
 */
#include "station/history_command.h"

#include <cstdio>
#include <filesystem>

#include "common/diagnostics.h"
#include "platform/terminal.h"
#include "station/history_db_url.h"
#include "station/history_format.h"
#include "station/history_location.h"
#include "station/history_postgres.h"

namespace {

std::string Listing(const ProgramOptions& options, const std::vector<HistoryRecord>& records) {
  const bool terminal = platform::StdoutIsTerminal();
  // Statistics win over the plain JSON and CSV choices; within them, --json picks JSON and
  // otherwise text, which alone uses the terminal flag.
  if (options.historyStats) return options.json ? HistoryStatsJson(records) : HistoryStatsText(records, terminal);
  if (options.json) return HistoryJson(records);
  if (options.csv) return HistoryCsv(records);
  return HistoryTable(records, terminal);
}

}  // namespace

int RunHistoryCommand(const ProgramOptions& options) {
  const std::optional<std::string> location = HistoryLocation(options);
  // A shared server is listed from the server, whatever this build keeps locally.
  const bool shared = location && IsPostgresUrl(*location);
  if (!SqliteHistoryAvailable() && !shared) {
    Diagnose(kHistoryUnavailable);
    return 1;
  }
  if (!location) return 1;
  std::vector<HistoryRecord> records;
  // Listing never makes a file: no file yet is a history without records.
  std::error_code error;
  if (shared || std::filesystem::exists(*location, error)) {
    std::string diagnostic;
    const std::unique_ptr<HistoryStore> store =
        shared ? ConnectPostgresHistory(*location, diagnostic) : OpenExistingSqliteHistory(*location, diagnostic);
    HistoryFilter filter;
    filter.sinceUtc = options.historySince;
    filter.port = options.historyPort;
    filter.outcome = options.historyOutcome;
    filter.limit = options.historyLimit;
    if (!store || !store->Query(filter, records, diagnostic)) {
      Diagnose(diagnostic);
      return 1;
    }
  }
  const std::string text = Listing(options, records);
  std::fwrite(text.data(), 1, text.size(), stdout);
  // The exit status also reflects the flush, so a write that fails on a full disk or closed pipe
  // still gives 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
