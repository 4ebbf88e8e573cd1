#pragma once
// A record's step times as JSON: how the pending queue stores them, how the server keeps
// them and how --history --json lists them.
#include <vector>

#include <nlohmann/json.hpp>

#include "station/history_record.h"

nlohmann::json StepsJson(const std::vector<HistoryStepDuration>& steps);
// Entries that are not objects are skipped; a missing time reads as 0.
std::vector<HistoryStepDuration> StepsFromJson(const nlohmann::json& list);
