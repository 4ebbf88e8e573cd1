#pragma once
// Where history records are kept. Domain code sees only this interface; each backend (the
// local SQLite file, a shared server) lives in files of its own.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "station/history_record.h"

struct HistoryFilter {
  std::optional<std::string> sinceUtc;  // records that started at or after this ISO 8601 UTC text
  std::optional<std::string> port;
  std::optional<std::string> outcome;   // ok, failed, aborted
  std::optional<size_t> limit;
};

class HistoryStore {
 public:
  virtual ~HistoryStore() = default;
  // Stores one record whole or not at all. False with `diagnostic` set (one line) on failure.
  virtual bool Append(const HistoryRecord& record, std::string& diagnostic) = 0;
  // Records matching `filter`, newest (latest start) first. False with `diagnostic` set on failure.
  virtual bool Query(const HistoryFilter& filter, std::vector<HistoryRecord>& records, std::string& diagnostic) = 0;
};

// The local file store, made when missing; null with `diagnostic` set (one line) when it
// cannot be opened or its schema cannot be brought up to date. Builds without SQLite say
// kHistoryUnavailable.
std::unique_ptr<HistoryStore> OpenSqliteHistory(const std::string& path, std::string& diagnostic);
// The same for a file that must exist already (listing never makes one).
std::unique_ptr<HistoryStore> OpenExistingSqliteHistory(const std::string& path, std::string& diagnostic);

// False in a build without SQLite: runs then record nothing and say nothing of it.
bool SqliteHistoryAvailable();

inline constexpr char kHistoryUnavailable[] = "history is not available in this build";
