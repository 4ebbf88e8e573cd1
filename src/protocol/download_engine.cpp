// The firmware download: start check, optional speed switch, the boot file in blocks with
// progress and abort, the final pause.
#include <algorithm>
#include <memory>
#include <string>

#include "comm/io_comm.h"
#include "common/clock.h"
#include "common/diagnostics.h"
#include "protocol/command_exchange.h"
#include "protocol/delivery_watch.h"
#include "protocol/download_protocol.h"
#include "protocol/port_label.h"
#include "protocol/protocol_texts.h"
#include "protocol/transfer_plan.h"
#include "settings/settings_store.h"

namespace {

constexpr uint32_t kPauseAfterInformationMs = 200;
constexpr uint32_t kSpeedSwitchHalfPauseMs = 800;
constexpr uint32_t kPauseBeforeBlockMs = 150;
constexpr uint32_t kReadyPollMs = 10;
constexpr int kReadyPollLimit = 1000;
constexpr uint32_t kPauseAfterShortWriteMs = 100;
// Passes in a row whose writes failed with an error from the port itself (not a printer
// that is merely slow to take bytes) before the transfer gives up: a printer that hung up
// or a device that went away never takes the rest, and an unattended run must not offer it
// forever. A driver port gets its reopen between them.
constexpr int kBrokenPortPasses = 3;

bool ShouldWarnAboutBootLoader(ProtocolHost& host) {
  return NameIsComPort(host.Settings().GetPortName()) &&
         host.BootLoaderRev().find(kWarnedBootLoaderRevision) != Text::npos &&
         host.Settings().GetNoMessages() == 0;
}

// The boot loader goes on at the new speed; the port follows 1.6 s later. Applying the new
// line setup switches flow control off, so the handshake chosen before is put back: the
// large blocks of the fast speeds rely on it.
bool SwitchSpeed(IOComm& port, const Text& portName, int speedIndex, int32_t xonXoff) {
  const auto command = SpeedChangeCommand(speedIndex);
  if (!command) return true;
  if (!port.Output(command->data(), static_cast<int32_t>(command->size()))) return false;
  SleepMs(kSpeedSwitchHalfPauseMs);
  port.Close();
  SleepMs(kSpeedSwitchHalfPauseMs);
  if (!port.Open(portName, kSpeedSteps[speedIndex].lineSetup, false)) return false;
  ApplyHandshakeSetting(port, xonXoff);
  return true;
}

// Up to about 10 s, and never past the stall limit of an unattended run or an abort request.
void WaitUntilReady(IOComm& port, const DeliveryWatch& watch) {
  for (int sleeps = 0; sleeps < kReadyPollLimit && !port.IsReady() && !watch.Stalled() && !RunAbortRequested();
       ++sleeps) {
    SleepMs(kReadyPollMs);
  }
}

enum class TransferEnd { EndOfFile, Aborted, ReadFailed, PortFailed, Stalled };

bool PortBroken(const IOComm& port, size_t sent) {
  return sent == 0 && (!port.IsOpen() || port.PlatformError != 0);
}

void ShowProgress(ProtocolHost& host, uint64_t taken, uint64_t fileSize) {
  host.DownloadProgress(taken, fileSize);
  host.Events().Progress(taken, fileSize);
  host.SetStatusVerbatim(ProgressText(taken * 100 / fileSize));
}

// Sends the file block by block. Every pass ends with the dialog serviced and the progress
// (what the printer took) shown; an abort takes effect after the block in flight.
TransferEnd TransferFile(ProtocolHost& host, BootFile& file, uint64_t fileSize, size_t blockSize,
                         DeliveryWatch& watch, uint64_t& sentTotal, int& fileError) {
  IOComm& port = host.Port();
  const auto block = std::make_unique<uint8_t[]>(kBlockBufferSize);
  int64_t got = file.Read(block.get(), blockSize, fileError);
  if (got <= 0) return got < 0 ? TransferEnd::ReadFailed : TransferEnd::EndOfFile;

  size_t pending = static_cast<size_t>(got);
  size_t offset = 0;
  int brokenPasses = 0;
  for (;;) {
    if (host.Settings().GetXonXoff() != 0 || port.GetKind() == PortKind::UsbPrint) {
      SleepMs(kPauseBeforeBlockMs);
    }
    WaitUntilReady(port, watch);
    port.OutputTimeLimitMs = watch.WaitLimitMs();
    port.Output(block.get() + offset, static_cast<int32_t>(pending));
    port.OutputTimeLimitMs = 0;
    const size_t sent = std::clamp<size_t>(std::max(port.GetLastOutputCount(), 0), 0, pending);
    offset += sent;
    if (sent < pending) {
      pending -= sent;
      SleepMs(kPauseAfterShortWriteMs);
    } else {
      got = file.Read(block.get(), blockSize, fileError);
      pending = got > 0 ? static_cast<size_t>(got) : 0;
      offset = 0;
    }
    sentTotal += sent;
    const bool sound = watch.Update(sentTotal);

    host.PumpMessages();
    ShowProgress(host, watch.Taken(), fileSize);

    if (host.AbortFlag() != 0 || RunAbortRequested()) return TransferEnd::Aborted;
    if (!sound) return TransferEnd::PortFailed;
    brokenPasses = PortBroken(port, sent) ? brokenPasses + 1 : 0;
    if (brokenPasses >= kBrokenPortPasses) return TransferEnd::PortFailed;
    if (got < 0) return TransferEnd::ReadFailed;
    if (got == 0) return TransferEnd::EndOfFile;
    if (watch.Stalled()) return TransferEnd::Stalled;
  }
}

std::string Seconds(uint32_t ms) {
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Why the port failed; a port closed by its own recovery has no error of its own.
std::string PortFailure(const IOComm& port) {
  return port.PlatformError != 0 ? ReasonText(port.PlatformError) : "the port closed";
}

// The printer did not take the whole image: how much it took, and why when the port knows.
void DiagnoseShortDelivery(const std::string& label, uint64_t taken, uint64_t fileSize,
                           const std::string& why) {
  Diagnose(label + ": the printer took only " + std::to_string(taken) + " of " +
           std::to_string(fileSize) + " bytes: " + why);
}

// Every way out once the transfer has begun: port closed, file closed, Busy cleared.
int FailTransfer(ProtocolHost& host, std::unique_ptr<BootFile>& file, RunReason reason) {
  FailJob(host, reason);
  file.reset();
  host.BusyFlag() = 0;
  return 0;
}

// The run was asked to abort before a block went out: the job ends as an aborted download
// does, at once (no final pause: the printer got nothing of the image).
int AbortBeforeTransfer(ProtocolHost& host, std::unique_ptr<BootFile>* file = nullptr) {
  EndAbortedJob(host);
  if (file) file->reset();
  host.BusyFlag() = 0;
  host.ShowMessage(kTextAborted);
  return 0;
}

}  // namespace

int DownloadFirmware(ProtocolHost& host) { return DownloadFirmware(host, OpenBootFile); }

int DownloadFirmware(ProtocolHost& host, const BootFileOpener& openBootFile) {
  PortClaimHold claim(host.Port());
  RunEvents& events = host.Events();
  if (host.RefuseIfBusy()) {
    events.Failure(RunReason::Busy);
    return 0;
  }
  if (!GetPrinterInformation(host)) return RunAbortRequested() ? AbortBeforeTransfer(host) : 0;
  SleepMs(kPauseAfterInformationMs);
  if (RunAbortRequested()) return AbortBeforeTransfer(host);
  if (ShouldWarnAboutBootLoader(host) && !host.AskYesNo(kTextRevisionWarning, kCaptionWarning)) {
    if (RunAbortRequested()) return AbortBeforeTransfer(host);
    events.Failure(RunReason::Declined);
    return 0;
  }

  host.AbortFlag() = 0;
  host.SetStatus(kTextFlashUpdate);
  SettingsStore& settings = host.Settings();
  IOComm& port = host.Port();
  const Text portName = settings.GetPortName();
  if (!port.Open(portName, kDownloadModeLineSetup, false)) {
    return RunAbortRequested() ? AbortBeforeTransfer(host) : FailJob(host, OpenFailureReason(port));
  }
  SetTimeoutsForKind(port, kDownloadTimeouts);
  const int32_t handshakeXonXoff = settings.GetXonXoff();
  ApplyHandshakeSetting(port, handshakeXonXoff);

  uint8_t answer[kAnswerBufferSize] = {};
  const ExchangeResult start = ExchangeCommand(port, kBootLoaderRevisionQuery, answer, kQueryAnswerMax);
  if (RunAbortRequested()) return AbortBeforeTransfer(host);
  if (start.outcome == ExchangeOutcome::SendFailed) return FailJob(host, RunReason::PortWriteFailed);
  if (start.outcome == ExchangeOutcome::NoAnswer) {
    events.Failure(RunReason::NoAnswer);
    DiagnoseNoAnswer(port, portName, "boot loader revision query");
    port.Close();
    host.ShowMessage(kTextUnableToCommunicate);
    return 0;
  }

  settings.SetFilePath(host.GetControlText(kHostBootFile));
  int openError = 0;
  std::unique_ptr<BootFile> file = openBootFile(settings.GetFilePath(), openError);
  if (!file) {
    events.Failure(RunReason::FileUnreadable);
    if (settings.GetFilePath().empty()) Diagnose("no boot file chosen: give -readfile:PATH");
    else Diagnose(ToUtf8(settings.GetFilePath()) + ": cannot open the boot file: " + ReasonText(openError));
    port.Close();
    host.ShowMessage(kTextBootFileOpenError);
    return 0;
  }
  host.SetStatus(kTextFlashStarted);
  host.BusyFlag() = 1;

  const int speedIndex = EffectiveSpeedIndex(settings.GetSpeedIndex());
  if (NameIsComPort(portName) && SpeedChangeCommand(speedIndex)) {
    const bool switched = SwitchSpeed(port, portName, speedIndex, handshakeXonXoff);
    events.SpeedSwitch(kSpeedSteps[0].baud, kSpeedSteps[static_cast<size_t>(speedIndex)].baud, switched);
    if (RunAbortRequested()) return AbortBeforeTransfer(host, &file);
    if (!switched) return FailTransfer(host, file, RunReason::SpeedSwitchFailed);
  }
  port.SetTimeouts(kDownloadTimeouts.constant, kDownloadTimeouts.perByte);

  const uint64_t fileSize = file->Size();
  if (fileSize == 0) {
    host.ShowMessage(kTextZeroLength);
    return FailTransfer(host, file, RunReason::FileEmpty);
  }
  const size_t blockSize = BlockSizeFor(port.GetKind(), settings.GetXonXoff(), settings.GetSpeedIndex());
  // Named while the device is there: a printer that goes away may take its device node along.
  const std::string label = PortLabel(port, ToUtf8(portName));
  DeliveryWatch watch(port, host.StallLimitMs());
  uint64_t sentTotal = 0;
  int fileError = 0;
  TransferEnd end = TransferEnd::EndOfFile;
  {
    const PhaseTimer timer(events, RunPhase::Transfer);
    end = TransferFile(host, *file, fileSize, blockSize, watch, sentTotal, fileError);
  }
  if (end == TransferEnd::PortFailed) {
    DiagnoseShortDelivery(label, watch.Taken(), fileSize, PortFailure(port));
    return FailTransfer(host, file, RunReason::TransferFailed);
  }
  if (end == TransferEnd::Stalled) {
    port.CloseDiscarding();  // a printer that reads again later must not get the queued rest
    Diagnose(label + ": the printer took no data for " +
             Seconds(watch.StallLimitMs()));
    return FailTransfer(host, file, RunReason::Stalled);
  }
  if (end == TransferEnd::ReadFailed) {
    Diagnose(ToUtf8(settings.GetFilePath()) + ": cannot read the boot file: " + ReasonText(fileError));
  }
  file.reset();

  const uint32_t pauseMs = FinalPauseMs(port.GetKind());
  if (end == TransferEnd::EndOfFile && !RunAbortRequested()) {
    // Done only when the printer has every byte: bytes still in the buffers may never arrive.
    const DeliveryEnd delivery = watch.AwaitDelivery(
        sentTotal, pauseMs, [&] { ShowProgress(host, watch.Taken(), fileSize); });
    // An abort during the final pause ends it early: that is no fault of the printer's.
    if (delivery != DeliveryEnd::Delivered && !RunAbortRequested()) {
      DiagnoseShortDelivery(label, watch.Taken(), fileSize,
                            delivery == DeliveryEnd::Failed
                                ? PortFailure(port)
                                : "it took nothing more for " + Seconds(watch.QuietLimitMs()));
      return FailTransfer(host, file, RunReason::TransferFailed);
    }
  } else {
    if (end == TransferEnd::Aborted) port.CloseDiscarding();  // the bytes stop here
    SleepMs(pauseMs);
  }
  port.Close();
  host.BusyFlag() = 0;

  // An interrupt that came after the last block (in the final pause) aborts too: the run must
  // not report DONE for a wait the operator cut short.
  if (host.AbortFlag() != 0 || RunAbortRequested()) {
    events.Failure(RunReason::Aborted);
    host.ShowMessage(kTextAborted);
  } else if (end == TransferEnd::ReadFailed) {
    events.Failure(RunReason::FileReadFailed);
    host.ShowMessage(kTextBootFileReadError);
  } else {
    const Text& path = settings.GetFilePath();
    host.ShowMessage(kTextDoneMessageHead + path + kTextDoneMessageTail);
    host.SetStatusVerbatim(kTextDoneStatusHead + path);
  }
  return 1;
}
