#include "station/history_sync_command.h"

#include <cstdio>

#include "app/exit_codes.h"
#include "common/diagnostics.h"
#include "settings/settings_folder.h"
#include "station/history_db_url.h"
#include "station/shared_history.h"

namespace {

constexpr const char* kLocalHistoryFile = "history.sqlite";

}  // namespace

int RunHistorySync(const ProgramOptions& options) {
  if (!IsPostgresUrl(options.historyDb)) {
    Diagnose("--history-sync needs --history-db=postgresql://... (the server to send the waiting records to)");
    return kExitUsage;
  }
  std::string folder;
  if (!ChooseSettingsFolder(SettingsFolders::FromEnvironment(), folder)) return kExitFailed;
  const HistorySyncResult result = SyncPendingHistory(options.historyDb, folder + "/" + kLocalHistoryFile);
  const std::string server = MaskedUrl(options.historyDb);
  std::printf("%zu record%s sent to %s, %zu waiting\n", result.delivered, result.delivered == 1 ? "" : "s",
              server.c_str(), result.waiting);
  if (!result.reached) Diagnose(result.diagnostic);
  return result.reached && result.waiting == 0 ? kExitOk : kExitFailed;
}
