// The firmware revision check of the command line's "-verify:".
#include "comm/io_comm.h"
#include "common/clock.h"
#include "protocol/command_exchange.h"
#include "protocol/download_protocol.h"
#include "protocol/protocol_texts.h"
#include "protocol/revision_answer.h"
#include "settings/settings_store.h"

int VerifyFirmwareRevision(ProtocolHost& host, const Text& expected) {
  PortClaimHold claim(host.Port());
  uint8_t answer[kRevisionBufferSize] = {};
  SettingsStore& settings = host.Settings();
  IOComm& port = host.Port();
  // No line setup: the port runs as its last configuration left it.
  if (!port.Open(settings.GetPortName(), Text(), false)) {
    if (RunAbortRequested()) return EndAbortedJob(host);
    return FailJob(host, OpenFailureReason(port));
  }
  SetTimeoutsForKind(port, kQueryTimeouts);
  ApplyHandshakeSetting(port, settings.GetXonXoff());
  if (DrainInput(port, 1)) DiagnoseChatter(port, settings.GetPortName());

  const ExchangeResult result = ExchangeCommand(port, kRevisionQuery, answer, kRevisionAnswerMax);
  // An abort cuts the waits short: no verdict on what they read.
  if (RunAbortRequested()) return EndAbortedJob(host);
  if (result.outcome == ExchangeOutcome::SendFailed) return FailJob(host, RunReason::PortWriteFailed);
  port.Close();
  if (result.outcome == ExchangeOutcome::NoAnswer) {
    host.Events().Failure(RunReason::NoAnswer);
    DiagnoseNoAnswer(port, settings.GetPortName(), "revision query");
    return 0;
  }
  const bool matched = RevisionAnswerMatches(answer, sizeof answer, expected);
  const std::optional<Text> found = RevisionInAnswer(answer, sizeof answer);
  host.Events().Verify(expected, found.value_or(Text()), matched);
  if (!matched) host.Events().Failure(found ? RunReason::RevisionMismatch : RunReason::RevisionUnreadable);
  return matched ? 1 : 0;
}
