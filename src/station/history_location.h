#pragma once
// Which history a run writes and a listing reads, and the one-line way a record is kept.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/program_options.h"
#include "station/history_store.h"

// --history-db=PATH, else history.sqlite in the settings folder; nothing when no folder can be used.
std::optional<std::string> HistoryLocation(const ProgramOptions& options);

// False with --no-history, and in a build that has no history store of its own unless
// --history-db names one (its open then says what is missing).
bool RecordsHistory(const ProgramOptions& options);

// The store at `location`, made when missing; null with `diagnostic` set.
std::unique_ptr<HistoryStore> OpenHistoryForAppend(const std::string& location, std::string& diagnostic);

// Appends `record` to the run's history. A failure is one diagnostic line and nothing else:
// the run's result stands whatever becomes of its record.
void KeepHistoryRecord(const ProgramOptions& options, const HistoryRecord& record);

// The arguments of a line run's children: each child's settings folder is a private copy, so
// the history the user means is named to them (or turned off once for all when unusable).
std::vector<std::string> WithHistoryForChildren(const ProgramOptions& options, const std::vector<std::string>& arguments);
