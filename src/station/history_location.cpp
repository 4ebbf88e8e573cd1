#include "station/history_location.h"

#include "common/diagnostics.h"
#include "platform/files.h"
#include "settings/settings_store.h"
#include "station/history_db_url.h"
#include "station/shared_history.h"
#include "station/shared_history_location.h"

namespace {

constexpr char kHistoryFileName[] = "history.sqlite";

}  // namespace

std::optional<std::string> HistoryLocation(const ProgramOptions& options) {
  if (!options.historyDb.empty()) return options.historyDb;
  std::string settingsPath;
  if (!SettingsStore::ResolveSettingsPath(kSettingsFileName, settingsPath)) return std::nullopt;
  return settingsPath.substr(0, settingsPath.find_last_of('/') + 1) + kHistoryFileName;
}

bool RecordsHistory(const ProgramOptions& options) {
  return !options.noHistory && (SqliteHistoryAvailable() || !options.historyDb.empty());
}

std::unique_ptr<HistoryStore> OpenHistoryForAppend(const std::string& location, std::string& diagnostic) {
  // Made first as an empty file: in the group's shared folder it is then writable by every
  // member, and SQLite gives its journal files the same mode. A failure here is left for the
  // open to say in its own words.
  platform::CreateEmptyFileIfMissing(location);
  return OpenSqliteHistory(location, diagnostic);
}

void KeepHistoryRecord(const ProgramOptions& options, const HistoryRecord& record) {
  const std::optional<std::string> location = HistoryLocation(options);
  if (!location) {
    Diagnose("the flash is not on record: no folder for the history");
    return;
  }
  std::string diagnostic;
  if (IsPostgresUrl(*location)) {
    // A record the server cannot take waits locally: the line says where it went.
    const std::unique_ptr<HistoryStore> shared = OpenSharedHistory(*location, WaitingRecordsFile(options).value_or(""));
    if (!shared->Append(record, diagnostic)) Diagnose(diagnostic);
    return;
  }
  const std::unique_ptr<HistoryStore> store = OpenHistoryForAppend(*location, diagnostic);
  if (!store || !store->Append(record, diagnostic)) Diagnose(diagnostic + " (the flash is not on record)");
}

std::vector<std::string> WithHistoryForChildren(const ProgramOptions& options, const std::vector<std::string>& arguments) {
  std::vector<std::string> forChildren = arguments;
  // A shared server's records wait in this station's file, not in a child's private folder.
  if (RecordsHistory(options) && IsPostgresUrl(options.historyDb) && options.historyLocal.empty()) {
    if (const std::optional<std::string> waiting = WaitingRecordsFile(options))
      forChildren.push_back("--history-local=" + *waiting);
  }
  // Given on the command line, the choice reaches every child as it is.
  if (!RecordsHistory(options) || !options.historyDb.empty()) return forChildren;
  const std::optional<std::string> location = HistoryLocation(options);
  std::string diagnostic;
  // Made (and its schema brought up to date) once, before the children race to it; a history
  // that cannot be used is said once here, not once per printer.
  if (!location || !OpenHistoryForAppend(*location, diagnostic)) {
    if (location) Diagnose(diagnostic + " (the flashes are not on record)");
    forChildren.push_back("--no-history");
    return forChildren;
  }
  forChildren.push_back("--history-db=" + *location);
  return forChildren;
}
