/*
 * Finds the file where a station's records wait while the shared history server is away: the
 * --history-local path if one is given, otherwise history.sqlite next to the settings file.
 */
#include "station/shared_history_location.h"

#include "settings/settings_store.h"

namespace {

constexpr char kLocalHistoryFile[] = "history.sqlite";

}  // namespace

std::optional<std::string> WaitingRecordsFile(const ProgramOptions& options) {
  if (!options.historyLocal.empty()) return options.historyLocal;
  std::string settingsPath;
  if (!SettingsStore::ResolveSettingsPath(kSettingsFileName, settingsPath)) return std::nullopt;
  // Keeps the settings path up to and including its last '/', so "/home/u/.cfg/settings.ini" gives
  // "/home/u/.cfg/history.sqlite"; with no '/' at all, npos + 1 wraps to 0 and only the bare file
  // name is left.
  return settingsPath.substr(0, settingsPath.find_last_of('/') + 1) + kLocalHistoryFile;
}
