/*
 * Every call returns null and a diagnostic that the build lacks a PostgreSQL client.
 */
#include "station/history_postgres.h"

std::unique_ptr<HistoryStore> ConnectPostgresHistory(const std::string&, std::string& diagnostic) {
  diagnostic = "this build keeps no shared history: it has no PostgreSQL client";
  return nullptr;
}
