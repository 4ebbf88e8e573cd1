/*
 * Runs the headless single run, and when history is recorded, writes one record of it. The record
 * holds a new id, the start and end times, host, user and the USB identity a station passed in.
 * The run's status is answered either way.
 */
#include "station/recorded_run.h"

#include <cstdlib>

#include "app/single_run.h"
#include "platform/station_identity.h"
#include "station/history_job.h"
#include "station/history_location.h"
#include "station/printer_child.h"

int RunHeadlessOnRecord(const ProgramOptions& options) {
  if (!RecordsHistory(options)) return RunHeadless(options);
  HistoryJob job;
  job.id = NewHistoryId();
  job.started = std::chrono::system_clock::now();
  HeadlessRunFacts facts;
  const int status = RunHeadless(options, &facts);
  job.ended = std::chrono::system_clock::now();
  // A run that never reached a printer (-exit alone, a usage slip) leaves nothing to record.
  if (facts.summary.steps.empty() && !facts.summary.aborted) return status;
  job.station = platform::HostName();
  job.operatorName = platform::UserName();
  // Absent when not started by a station; the record's identity is then left as it was made.
  if (const char* identity = std::getenv(kUsbIdentityVariable)) job.usbIdentity = identity;
  KeepHistoryRecord(options, MakeHistoryRecord(job, facts));
  return status;
}
