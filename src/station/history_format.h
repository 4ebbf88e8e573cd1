#pragma once
// The history as people and programs read it: a table, a JSON array, CSV, and the counts of
// --history-stats.
#include <string>
#include <vector>

#include "station/history_record.h"

// One row per record, in the order given; control characters escaped when `toTerminal`.
std::string HistoryTable(const std::vector<HistoryRecord>& records, bool toTerminal);
// A JSON array of objects, one per record (absent facts are null), with a final line feed.
std::string HistoryJson(const std::vector<HistoryRecord>& records);
// A header line, then one line per record (RFC 4180 quoting).
std::string HistoryCsv(const std::vector<HistoryRecord>& records);

// Counts per outcome, reason and firmware found by -verify:, with median durations.
std::string HistoryStatsText(const std::vector<HistoryRecord>& records, bool toTerminal);
std::string HistoryStatsJson(const std::vector<HistoryRecord>& records);
