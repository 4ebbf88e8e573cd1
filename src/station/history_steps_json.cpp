/*
 * Turns step durations into a JSON array of objects keyed step, total_ms, query_ms, transfer_ms
 * and pause_ms, and reads such an array back in the same order.
 */
#include "station/history_steps_json.h"

nlohmann::json StepsJson(const std::vector<HistoryStepDuration>& steps) {
  nlohmann::json list = nlohmann::json::array();
  for (const HistoryStepDuration& s : steps)
    list.push_back({{"step", s.step},
                    {"total_ms", s.totalMs},
                    {"query_ms", s.queryMs},
                    {"transfer_ms", s.transferMs},
                    {"pause_ms", s.pauseMs}});
  return list;
}

std::vector<HistoryStepDuration> StepsFromJson(const nlohmann::json& list) {
  std::vector<HistoryStepDuration> steps;
  // Input that is not an array yields no steps; entries that are not objects are skipped, and
  // missing keys default to an empty name or 0.
  if (!list.is_array()) return steps;
  for (const nlohmann::json& s : list) {
    if (!s.is_object()) continue;
    HistoryStepDuration step;
    step.step = s.value("step", "");
    step.totalMs = s.value("total_ms", 0u);
    step.queryMs = s.value("query_ms", 0u);
    step.transferMs = s.value("transfer_ms", 0u);
    step.pauseMs = s.value("pause_ms", 0u);
    steps.push_back(step);
  }
  return steps;
}
