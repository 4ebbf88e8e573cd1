/*
 * Runs single request-and-answer exchanges with a printer over an IOComm, plus the helpers used
 * around them: draining unsolicited input, writing diagnostic lines, setting time-outs by port
 * kind, handshake, and turning answer bytes into text. Each exchange writes, pauses, waits for the
 * output to leave except on driver ports, zeroes the answer buffer, then reads once.
 */
#include "protocol/command_exchange.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "comm/io_comm.h"
#include "common/clock.h"
#include "common/diagnostics.h"
#include "protocol/port_label.h"

namespace {
// The pause runs before the output wait on every port kind, driver ports included.
constexpr uint32_t kPauseAfterCommandMs = 100;
constexpr int32_t kOutputDoneLimitMs = 2000;
// A printer that sends without being asked, and never stops, must not hold the query for
// ever: the drain ends after this long or this many bytes, whichever comes first.
constexpr uint32_t kDrainLimitMs = 2000;
constexpr size_t kDrainLimitBytes = 4096;
}  // namespace

ExchangeResult ExchangeCommand(IOComm& port, std::span<const uint8_t> command, uint8_t* answer,
                               int32_t answerMax) {
  if (!port.Output(command.data(), static_cast<int32_t>(command.size()))) {
    return {ExchangeOutcome::SendFailed, 0};
  }
  SleepMs(kPauseAfterCommandMs);
  // Driver ports skip the output wait; the other kinds give the bytes at most 2 s to leave.
  if (port.GetKind() != PortKind::Driver) port.WaitOutputDone(kOutputDoneLimitMs);
  // A negative answerMax clears nothing, rather than being converted to a huge size_t.
  std::memset(answer, 0, static_cast<size_t>(std::max(answerMax, 0)));
  const int got = port.Input(answer, answerMax);
  if (got <= 0) return {ExchangeOutcome::NoAnswer, 0};
  // The count is capped at answerMax, so bytesRead never exceeds what the caller made room for.
  return {ExchangeOutcome::Answered, std::min(got, answerMax)};
}

bool DrainInput(IOComm& port, int32_t chunk) {
  uint8_t scratch[8];
  // The chunk is kept within 1..8 bytes, the size of the scratch buffer; for example 20 becomes 8
  // and 0 becomes 1.
  chunk = std::clamp<int32_t>(chunk, 1, sizeof scratch);
  const uint32_t started = TickMs();
  size_t drained = 0;
  for (;;) {
    // The tick difference is unsigned, so it stays correct across a tick-counter wraparound.
    // Hitting either bound returns true, meaning the printer was still sending.
    if (drained >= kDrainLimitBytes || TickMs() - started >= kDrainLimitMs) return true;
    const int got = port.Input(scratch, chunk);
    if (got <= 0) return false;
    drained += static_cast<size_t>(got);
  }
}

void DiagnoseChatter(IOComm& port, const Text& portName) {
  // With the limits above, the message reads "... after 2 s or 4096 bytes".
  Diagnose(PortLabel(port, ToUtf8(portName)) + ": the printer kept sending unasked; asking it anyway after " +
           std::to_string(kDrainLimitMs / 1000) + " s or " + std::to_string(kDrainLimitBytes) + " bytes");
}

void DiagnoseNoAnswer(IOComm& port, const Text& portName, const char* query) {
  Diagnose(PortLabel(port, ToUtf8(portName)) + ": no answer to the " + query + "; is the printer in Download Mode?");
}

void SetTimeoutsForKind(IOComm& port, const CommandTimeouts& otherKinds) {
  // Driver ports always get kDriverTimeouts (500 ms plus 10 ms per byte), whatever the caller
  // passes.
  const CommandTimeouts& t = port.GetKind() == PortKind::Driver ? kDriverTimeouts : otherKinds;
  port.SetTimeouts(t.constant, t.perByte);
}

// Any nonzero setting selects code 1; zero selects code 2.
void ApplyHandshakeSetting(IOComm& port, int32_t xonXoff) { port.SetHandshake(xonXoff ? 1 : 2); }

Text AnswerText(const uint8_t* answer, size_t size) {
  Text text;
  const size_t limit = std::min(size, kInfoTextMax);
  // Example: the bytes "V1.2\r" give "V1.2". A leading byte below 0x20 gives empty text.
  for (size_t i = 0; i < limit && answer[i] >= 0x20; ++i) text.push_back(answer[i]);
  return text;
}
