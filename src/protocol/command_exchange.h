#pragma once
// The command exchange of the Download-Mode protocol: one write, a pause, a wait until the
// bytes have left the port, one read into a zeroed answer buffer.
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/text.h"
#include "protocol/command_table.h"

class IOComm;

enum class ExchangeOutcome { SendFailed, NoAnswer, Answered };

struct ExchangeResult {
  ExchangeOutcome outcome = ExchangeOutcome::NoAnswer;
  int32_t bytesRead = 0;
};

// Sends `command` and reads at most `answerMax` bytes into the front of `answer`, which must
// hold at least that many.
ExchangeResult ExchangeCommand(IOComm& port, std::span<const uint8_t> command, uint8_t* answer,
                               int32_t answerMax);

// Reads and throws away `chunk` bytes at a time until a read brings nothing, for at most 2 s
// or 4 KiB. True when the printer was still sending at that bound.
bool DrainInput(IOComm& port, int32_t chunk);

// The diagnostic lines of a conversation: a printer that kept sending unasked (its bytes may
// end up in the answers that follow), and a query the printer did not answer.
void DiagnoseChatter(IOComm& port, const Text& portName);
void DiagnoseNoAnswer(IOComm& port, const Text& portName, const char* query);

// Applies the query time-outs of the port's kind (driver ports answer faster, or never).
void SetTimeoutsForKind(IOComm& port, const CommandTimeouts& otherKinds);
// XON/XOFF when the setting asks for it, hardware handshake otherwise.
void ApplyHandshakeSetting(IOComm& port, int32_t xonXoff);

// An answer as text: bytes 0x20 and above, one character each (Latin-1), up to the first byte
// below 0x20, never past `size` bytes and never more than the 19 characters a field holds.
Text AnswerText(const uint8_t* answer, size_t size);
