#pragma once
// A station's history on a shared server, with the local file as its waiting room: a record
// the server cannot take now waits there, and goes to the server before the next one.
#include <cstddef>
#include <memory>
#include <string>

#include "station/history_store.h"

// `url` names the server (postgresql://...), `localPath` the station's local history file.
// Append answers false, with one diagnostic line, when the record did not reach the server;
// the line then says whether it waits in the local file (nothing lost) or not.
std::unique_ptr<HistoryStore> OpenSharedHistory(const std::string& url, const std::string& localPath);

struct HistorySyncResult {
  bool reached = false;   // the server was reached and every waiting record went to it
  size_t delivered = 0;   // records the server took (or held already)
  size_t waiting = 0;     // records still waiting in the local file
  std::string diagnostic; // one line when !reached
};

// Sends the records waiting in `localPath` to the server, oldest first. A record the server
// committed but whose removal here did not happen is sent again next time and kept once there.
HistorySyncResult SyncPendingHistory(const std::string& url, const std::string& localPath);
