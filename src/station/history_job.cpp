/*
 * Builds the history record of one headless run from the job's own facts (id, times, station,
 * operator) and what the run reported. NewHistoryId and UtcText supply the id and the start and
 * end texts. MakeHistoryRecord copies device, info, verify and step facts across, turning empty
 * strings into absent values.
 */
#include "station/history_job.h"

#include <cstdio>
#include <random>

#include "ui/download_dlg.h"

std::string NewHistoryId() {
  std::random_device source;
  std::string id;
  static const char kHex[] = "0123456789abcdef";
  // Four 32-bit draws, each written as eight hex digits from the top nibble down, make the 32
  // digits.
  for (int i = 0; i < 4; ++i) {
    const uint32_t word = source();
    for (int shift = 28; shift >= 0; shift -= 4) id.push_back(kHex[(word >> shift) & 0xF]);
  }
  return id;
}

std::string UtcText(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
  // Flooring to days keeps times before the epoch on the right day, so ofDay always lies in
  // 0..86399999.
  const sys_days day = floor<days>(sys_time<milliseconds>(milliseconds(ms)));
  const year_month_day date(day);
  const int64_t ofDay = ms - duration_cast<milliseconds>(day.time_since_epoch()).count();
  char text[40];
  // Example: an ofDay of 3723004 prints as 01:02:03.004.
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), static_cast<int>(ofDay / 3600000),
                static_cast<int>(ofDay / 60000 % 60), static_cast<int>(ofDay / 1000 % 60), static_cast<int>(ofDay % 1000));
  return text;
}

namespace {

std::optional<std::string> Given(const std::string& text) {
  // Empty text from the run means the fact was not read, and it is stored as absent.
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

HistoryRecord MakeHistoryRecord(const HistoryJob& job, const HeadlessRunFacts& facts) {
  const RunSummary& summary = facts.summary;
  HistoryRecord record;
  record.id = job.id;
  record.startUtc = UtcText(job.started);
  record.endUtc = UtcText(job.ended);
  record.station = job.station;
  record.operatorName = job.operatorName;
  // Without start facts, the running program's own version is recorded.
  record.version = facts.start ? facts.start->version : ToUtf8(GetVersionText());
  // The name as the command line gave it ("COM7"), not as the settings store it ("COM7:").
  record.port = facts.start ? facts.start->port : summary.port;
  record.device = summary.device;
  record.usbIdentity = Given(job.usbIdentity);
  if (summary.info) {
    record.bootLoaderRev = Given(summary.info->bootLoaderRev);
    record.flashId = Given(summary.info->flashId);
    record.firmwareBefore = Given(summary.info->firmwareRev);
  }
  if (summary.verify) {
    record.verifyExpected = summary.verify->expected;
    record.verifyFound = Given(summary.verify->found);
  }
  bool flashed = false;
  for (const StepResult& step : summary.steps) {
    flashed = flashed || step.step == "flash";
    record.bytesSent += step.bytesSent;
    record.steps.push_back({step.step, step.totalMs, step.queryMs, step.transferMs, step.pauseMs});
  }
  // File, size and hash are recorded only when a flash step ran and start facts exist, so a run
  // with no flash step names no image.
  if (flashed && facts.start) {
    record.file = facts.start->file;
    record.fileSize = facts.start->fileSize;
    record.sha256 = facts.start->sha256;
  }
  const RunReason reason = summary.reason();
  record.reason = ReasonCode(reason);
  // Ok and Aborted keep their own outcomes; every other reason counts as failed.
  record.outcome = reason == RunReason::Ok ? kOutcomeOk : reason == RunReason::Aborted ? kOutcomeAborted : kOutcomeFailed;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(job.ended - job.started).count();
  // A clock that stepped backwards gives 0 instead of a wrapped unsigned value.
  record.totalMs = elapsed < 0 ? 0 : static_cast<uint32_t>(elapsed);
  return record;
}
