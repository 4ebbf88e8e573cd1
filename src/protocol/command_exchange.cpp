#include "protocol/command_exchange.h"

#include <algorithm>
#include <cstring>

#include "comm/io_comm.h"
#include "common/clock.h"

namespace {
constexpr uint32_t kPauseAfterCommandMs = 100;
constexpr int32_t kOutputDoneLimitMs = 2000;
}  // namespace

ExchangeResult ExchangeCommand(IOComm& port, std::span<const uint8_t> command, uint8_t* answer,
                               int32_t answerMax) {
  if (!port.Output(command.data(), static_cast<int32_t>(command.size()))) {
    return {ExchangeOutcome::SendFailed, 0};
  }
  SleepMs(kPauseAfterCommandMs);
  if (port.GetKind() != PortKind::Driver) port.WaitOutputDone(kOutputDoneLimitMs);
  std::memset(answer, 0, static_cast<size_t>(std::max(answerMax, 0)));
  const int got = port.Input(answer, answerMax);
  if (got <= 0) return {ExchangeOutcome::NoAnswer, 0};
  return {ExchangeOutcome::Answered, std::min(got, answerMax)};
}

void DrainInput(IOComm& port, int32_t chunk) {
  uint8_t scratch[8];
  chunk = std::clamp<int32_t>(chunk, 1, sizeof scratch);
  while (port.Input(scratch, chunk) > 0) {
  }
}

void SetTimeoutsForKind(IOComm& port, const CommandTimeouts& otherKinds) {
  const CommandTimeouts& t = port.GetKind() == PortKind::Driver ? kDriverTimeouts : otherKinds;
  port.SetTimeouts(t.constant, t.perByte);
}

void ApplyHandshakeSetting(IOComm& port, int32_t xonXoff) { port.SetHandshake(xonXoff ? 1 : 2); }

Text AnswerText(const uint8_t* answer, size_t size) {
  Text text;
  const size_t limit = std::min(size, kInfoTextMax);
  for (size_t i = 0; i < limit && answer[i] >= 0x20; ++i) text.push_back(answer[i]);
  return text;
}
