#pragma once
// Records a shared history server has not taken yet. They wait in the station's local history
// file, in a table of their own, each whole (one transaction), until a run or --history-sync
// delivers them.
#include <memory>
#include <string>
#include <vector>

#include "station/history_record.h"

class PendingHistory {
 public:
  virtual ~PendingHistory() = default;
  // Queues one record; the same id queued again is kept once.
  virtual bool Add(const HistoryRecord& record, std::string& diagnostic) = 0;
  // The waiting records, oldest first.
  virtual bool Waiting(std::vector<HistoryRecord>& records, std::string& diagnostic) = 0;
  // Called once the server holds the record.
  virtual bool Remove(const std::string& id, std::string& diagnostic) = 0;
};

// Null with `diagnostic` set when the file cannot be opened or written.
std::unique_ptr<PendingHistory> OpenPendingHistory(const std::string& path, std::string& diagnostic);
