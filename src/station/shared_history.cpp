/*
 * Keeps history records on a PostgreSQL server, with a local pending file for those it cannot
 * take. SharedHistory::Append connects on first use, sends what waits through Deliver and then the
 * new record. On failure it drops the connection and puts the record in the pending file. Deliver
 * sends waiting records in the order the pending file gives them, and stops at the first the
 * server refuses. SyncPendingHistory uses the same path and, when the server cannot be reached,
 * only counts what waits.
 */
#include "station/shared_history.h"

#include <filesystem>
#include <vector>

#include "station/history_db_url.h"
#include "station/history_pending.h"
#include "station/history_postgres.h"

namespace {

// Delivers what waits in the local file; stops at the first record the server refuses so that
// the order holds.
HistorySyncResult Deliver(HistoryStore& server, const std::string& localPath) {
  HistorySyncResult result;
  std::error_code ignored;
  // No local file means nothing waits: reached, with nothing delivered.
  if (!std::filesystem::exists(localPath, ignored)) {
    result.reached = true;
    return result;
  }
  std::unique_ptr<PendingHistory> pending = OpenPendingHistory(localPath, result.diagnostic);
  std::vector<HistoryRecord> waiting;
  if (!pending || !pending->Waiting(waiting, result.diagnostic)) {
    result.diagnostic = "cannot read the records waiting for the history server: " + result.diagnostic;
    return result;
  }
  for (size_t i = 0; i < waiting.size(); ++i) {
    std::string problem;
    if (!server.Append(waiting[i], problem)) {
      // The refused record and all after it stay waiting: of 5 waiting with the third refused,
      // delivered is 2 and waiting becomes 3.
      result.waiting = waiting.size() - i;
      result.diagnostic = problem;
      return result;
    }
    ++result.delivered;
    // Not removed (the file is locked, full): sent again next time, and kept once on the server.
    if (!pending->Remove(waiting[i].id, problem)) ++result.waiting;
  }
  result.reached = true;
  return result;
}

class SharedHistory : public HistoryStore {
 public:
  SharedHistory(std::string url, std::string localPath) : url_(std::move(url)), localPath_(std::move(localPath)) {}

  bool Append(const HistoryRecord& record, std::string& diagnostic) override {
    std::string problem;
    if (Server(problem)) {
      // What waited from earlier runs goes first; a failure there leaves it waiting.
      Deliver(*server_, localPath_);
      if (server_->Append(record, problem)) return true;
      // Dropping the connection makes the next Append or Query connect anew.
      server_.reset();
    }
    // This text is what the diagnostic shows when no local path was given.
    std::string localProblem = "no folder for it";
    std::unique_ptr<PendingHistory> pending;
    if (!localPath_.empty()) pending = OpenPendingHistory(localPath_, localProblem);
    if (pending && pending->Add(record, localProblem)) {
      // Append still answers false here, though nothing is lost.
      diagnostic = problem + "; the record waits in " + localPath_ + " for the next run or --history-sync";
    } else {
      diagnostic = problem + "; the record is lost: it could not wait locally either (" + localProblem + ")";
    }
    return false;
  }

  bool Query(const HistoryFilter& filter, std::vector<HistoryRecord>& records, std::string& diagnostic) override {
    // Queries go to the server only; records waiting locally are not included.
    return Server(diagnostic) && server_->Query(filter, records, diagnostic);
  }

 private:
  // One connection for the process's records; made again after a failure.
  HistoryStore* Server(std::string& diagnostic) {
    // A failed connect leaves server_ empty with the reason in diagnostic, so each call tries
    // again.
    if (!server_) server_ = ConnectPostgresHistory(url_, diagnostic);
    return server_.get();
  }

  std::string url_;
  std::string localPath_;
  std::unique_ptr<HistoryStore> server_;
};

}  // namespace

std::unique_ptr<HistoryStore> OpenSharedHistory(const std::string& url, const std::string& localPath) {
  return std::make_unique<SharedHistory>(url, localPath);
}

HistorySyncResult SyncPendingHistory(const std::string& url, const std::string& localPath) {
  HistorySyncResult result;
  std::unique_ptr<HistoryStore> server = ConnectPostgresHistory(url, result.diagnostic);
  // Unreachable: reached stays false and nothing is delivered; waiting counts the local records
  // when they can be read, else stays 0.
  if (!server) {
    std::string ignored;
    std::unique_ptr<PendingHistory> pending;
    std::error_code noFile;
    if (std::filesystem::exists(localPath, noFile)) pending = OpenPendingHistory(localPath, ignored);
    std::vector<HistoryRecord> waiting;
    if (pending && pending->Waiting(waiting, ignored)) result.waiting = waiting.size();
    return result;
  }
  return Deliver(*server, localPath);
}
