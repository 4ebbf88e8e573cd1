/*
 * Sends the records waiting in the local history file to the PostgreSQL server named by
 * --history-db, prints one count line on standard output and turns the result into the exit
 * status.
 */
#include "station/history_sync_command.h"

#include <cstdio>

#include "app/exit_codes.h"
#include "common/diagnostics.h"
#include "station/history_db_url.h"
#include "station/shared_history.h"
#include "station/shared_history_location.h"

int RunHistorySync(const ProgramOptions& options) {
  if (!IsPostgresUrl(options.historyDb)) {
    Diagnose("--history-sync needs --history-db=postgresql://... (the server to send the waiting records to)");
    return kExitUsage;
  }
  const std::optional<std::string> waitingFile = WaitingRecordsFile(options);
  if (!waitingFile) return kExitFailed;
  const HistorySyncResult result = SyncPendingHistory(options.historyDb, *waitingFile);
  const std::string server = MaskedUrl(options.historyDb);
  // With 1 delivered and 2 waiting the line reads "1 record sent to <masked URL>, 2 waiting".
  const std::string line = std::to_string(result.delivered) + (result.delivered == 1 ? " record" : " records") +
                           " sent to " + server + ", " + std::to_string(result.waiting) + " waiting\n";
  std::fputs(line.c_str(), stdout);
  if (!result.reached) Diagnose(result.diagnostic);
  // Success needs both a reached server and nothing left waiting.
  return result.reached && result.waiting == 0 ? kExitOk : kExitFailed;
}
