// The printer information query: boot-loader revision, flash identifier, firmware revision.
#include <algorithm>

#include "comm/io_comm.h"
#include "common/clock.h"
#include "protocol/command_exchange.h"
#include "protocol/download_protocol.h"
#include "protocol/protocol_texts.h"
#include "settings/settings_store.h"

namespace {

// Bytes per read when draining what the port already holds before the first query; the revision
// check drains with 1.
constexpr int32_t kDrainChunk = 5;
// A firmware revision answer shorter than this may still be on its way.
constexpr int32_t kFirmwareAnswerMin = 5;

// Copies the host's three texts into their dialog edits. They are blank at the start of a query
// and filled once all three answers are in.
void ShowInformation(ProtocolHost& host) {
  host.SetControlText(kHostBootLoaderRev, host.BootLoaderRev());
  host.SetControlText(kHostFirmwareRev, host.FirmwareRev());
  host.SetControlText(kHostFlashId, host.FlashId());
}

// The firmware revision, which may arrive in two parts: a short first read is followed by one
// more read behind it, and that one must bring something.
bool ReadFirmwareRevision(IOComm& port, uint8_t* answer, bool& sendFailed) {
  const ExchangeResult first = ExchangeCommand(port, kFirmwareRevisionQuery, answer, kQueryAnswerMax);
  sendFailed = first.outcome == ExchangeOutcome::SendFailed;
  if (sendFailed) return false;
  // Five or more bytes is a whole answer. With fewer, say 3, the second read lands at answer+3,
  // straight behind them, so the two parts form one text.
  if (first.bytesRead >= kFirmwareAnswerMin) return true;
  uint8_t* rest = answer + first.bytesRead;
  // The buffer still holds the flash identifier answer. Zeroing the span the second read fills
  // keeps none of it behind the revision.
  std::fill(rest, rest + kQueryAnswerMax, uint8_t{0});
  return port.Input(rest, kQueryAnswerMax) > 0;
}

}  // namespace

int FailJob(ProtocolHost& host, RunReason reason) {
  host.Events().Failure(reason);
  return ClosePortAfterError(host, 0);
}

int EndAbortedJob(ProtocolHost& host) {
  host.Port().Close();
  host.Events().Failure(RunReason::Aborted);
  return 0;
}

// A nonzero status passes through silently; only a failure (0) gets the closing message.
int ClosePortAfterError(ProtocolHost& host, int status) {
  host.Port().Close();
  if (status != 0) return status;
  host.ShowMessage(kTextClosingPort);
  return 0;
}

int GetPrinterInformation(ProtocolHost& host) {
  PortClaimHold claim(host.Port());
  if (host.RefuseIfBusy()) {
    host.Events().Failure(RunReason::Busy);
    return 0;
  }
  // Starts after the busy check, so a refused run reports no duration. Its destructor reports the
  // Query phase on every return below, failures included.
  const PhaseTimer timer(host.Events(), RunPhase::Query);

  // Cleared and shown blank first. The host texts are set only at the end, so any failure leaves
  // all three empty rather than showing an earlier printer's values.
  host.BootLoaderRev().clear();
  host.FlashId().clear();
  host.FirmwareRev().clear();
  ShowInformation(host);
  host.RepaintNow();
  host.SetStatus(kTextCommunicating);
  host.AbortFlag() = 0;

  SettingsStore& settings = host.Settings();
  // The selector's text becomes the stored port name, which the download then opens.
  settings.SetPortName(host.GetControlText(kHostPortSelector));
  IOComm& port = host.Port();
  if (!port.Open(settings.GetPortName(), kDownloadModeLineSetup, false)) {
    if (RunAbortRequested()) return EndAbortedJob(host);
    return FailJob(host, OpenFailureReason(port));
  }
  SetTimeoutsForKind(port, kQueryTimeouts);
  ApplyHandshakeSetting(port, settings.GetXonXoff());
  // Drains input already waiting before the first query; when any was there, it is reported as
  // chatter.
  if (DrainInput(port, kDrainChunk)) DiagnoseChatter(port, settings.GetPortName());

  uint8_t answer[kAnswerBufferSize] = {};
  ExchangeResult result = ExchangeCommand(port, kBootLoaderRevisionQuery, answer, kQueryAnswerMax);
  // An abort cuts the waits short: what they read then is no answer of the printer's.
  if (RunAbortRequested()) return EndAbortedJob(host);
  if (result.outcome == ExchangeOutcome::SendFailed) return FailJob(host, RunReason::PortWriteFailed);
  if (result.outcome == ExchangeOutcome::NoAnswer) {
    host.Events().Failure(RunReason::NoAnswer);
    DiagnoseNoAnswer(port, settings.GetPortName(), "boot loader revision query");
    port.Close();
    host.ShowMessage(kTextUnableToCommunicate);
    return 0;
  }
  // Read out now, because the same buffer takes the next two answers.
  const Text bootLoaderRev = AnswerText(answer, sizeof answer);

  result = ExchangeCommand(port, kFlashIdQuery, answer, kQueryAnswerMax);
  if (RunAbortRequested()) return EndAbortedJob(host);
  // Diagnosed here, while the port is still open; FailJob below closes it.
  if (result.outcome == ExchangeOutcome::NoAnswer) {
    DiagnoseNoAnswer(port, settings.GetPortName(), "flash identifier query");
  }
  if (result.outcome == ExchangeOutcome::SendFailed) return FailJob(host, RunReason::PortWriteFailed);
  if (result.outcome == ExchangeOutcome::NoAnswer) return FailJob(host, RunReason::NoAnswer);
  const Text flashId = AnswerText(answer, sizeof answer);

  bool sendFailed = false;
  const bool firmwareRead = ReadFirmwareRevision(port, answer, sendFailed);
  if (RunAbortRequested()) return EndAbortedJob(host);
  if (!firmwareRead) {
    if (!sendFailed) DiagnoseNoAnswer(port, settings.GetPortName(), "firmware revision query");
    return FailJob(host, sendFailed ? RunReason::PortWriteFailed : RunReason::NoAnswer);
  }
  const Text firmwareRev = AnswerText(answer, sizeof answer);

  // Stored only after all three reads succeeded.
  host.FlashId() = flashId;
  host.BootLoaderRev() = bootLoaderRev;
  host.FirmwareRev() = firmwareRev;
  port.Close();
  ShowInformation(host);
  host.Events().Info(host.BootLoaderRev(), host.FirmwareRev(), host.FlashId());
  host.SetStatus(kTextInformationRead);
  return 1;
}
