#pragma once
// The history record of one headless run, from what the run reported.
#include <chrono>
#include <string>

#include "app/single_run.h"
#include "station/history_record.h"

// 32 random lower-case hex digits: unique across stations without asking anyone.
std::string NewHistoryId();
// ISO 8601 UTC with milliseconds: "2026-12-17T17:56:25.123Z".
std::string UtcText(std::chrono::system_clock::time_point when);

struct HistoryJob {
  std::string id;
  std::chrono::system_clock::time_point started;
  std::chrono::system_clock::time_point ended;
  std::string station;
  std::string operatorName;
  std::string usbIdentity;  // when a station names the USB printer
};

// Outcome ok, failed or aborted; the boot file only when a flash step ran.
HistoryRecord MakeHistoryRecord(const HistoryJob& job, const HeadlessRunFacts& facts);
