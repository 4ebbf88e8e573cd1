/*
 * Without a queue for shared-server records, opening one always fails with a diagnostic.
 */
#include "station/history_pending.h"

std::unique_ptr<PendingHistory> OpenPendingHistory(const std::string&, std::string& diagnostic) {
  diagnostic = "this build keeps no records for a shared history server";
  return nullptr;
}
