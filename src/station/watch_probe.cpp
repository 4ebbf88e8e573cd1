/*
 * Asks a named port once whether its boot loader answers: the port is opened, sent the revision
 * query with short timeouts, and closed. A thread-local flag marks the thread while it does this,
 * so the station's diagnostic sink can drop that thread's lines.
 */
#include "station/watch_probe.h"

#include "comm/io_comm.h"
#include "discovery/system_port_directory.h"
#include "protocol/command_exchange.h"
#include "protocol/command_table.h"

namespace {

constexpr uint32_t kAnswerGapMs = 20;

// Each query runs on its own async thread, so the flag of the main thread stays false.
thread_local bool g_probing = false;

class ProbingHere {
 public:
  ProbingHere() { g_probing = true; }
  ~ProbingHere() { g_probing = false; }
  ProbingHere(const ProbingHere&) = delete;
  ProbingHere& operator=(const ProbingHere&) = delete;
};

}  // namespace

bool InPresenceProbe() { return g_probing; }

bool BootLoaderAnswers(const std::string& port, int32_t xonXoff, uint32_t waitMs) {
  // Set before Open, so failures to open are covered too; it is cleared on every return.
  const ProbingHere probing;
  SystemPortDirectory directory;
  IOComm comm;
  comm.SetDirectory(&directory);
  if (!comm.Open(FromUtf8(port), kDownloadModeLineSetup, false)) return false;
  // The answer is a few characters: a pause after them ends the read.
  comm.SetTimeouts(waitMs, kAnswerGapMs);
  ApplyHandshakeSetting(comm, xonXoff);
  uint8_t answer[kAnswerBufferSize] = {};
  const ExchangeResult result = ExchangeCommand(comm, kBootLoaderRevisionQuery, answer, kQueryAnswerMax);
  comm.Close();
  return result.outcome == ExchangeOutcome::Answered;
}
