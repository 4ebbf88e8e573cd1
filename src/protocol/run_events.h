#pragma once
// What a run reports to machines: typed calls made where the jobs already update the status
// box, show messages, report progress, switch speed and check the revision. Every call has a
// do-nothing default; the event writer of the program (or a test) overrides what it needs.
// Nothing here formats or writes anything.
#include <cstdint>

#include "common/text.h"

class IOComm;

// Why a job failed. The codes (ReasonCode) are part of the machine-readable output: keep them.
enum class RunReason {
  Ok,
  Failed,              // a job that reported failure without a finer reason
  Busy,
  NoPort,
  PortOpenFailed,
  PortBusy,
  PortWriteFailed,
  NotSerial,
  NoAnswer,
  Declined,
  FileUnreadable,
  FileEmpty,
  FileReadFailed,
  SpeedSwitchFailed,
  TransferFailed,
  Stalled,
  Aborted,
  RevisionUnreadable,
  RevisionMismatch,
};

// "port_open_failed", "stalled", ...: short, stable, snake_case.
const char* ReasonCode(RunReason reason);

// The measured stretches of a job (milliseconds of the injectable clock's tick).
enum class RunPhase { Query, Transfer };

class RunEvents {
 public:
  virtual ~RunEvents() = default;
  // A text put into the status box.
  virtual void Status(const Text&) {}
  // A message as the dialog shows it; `boxShown` false when message boxes are suppressed.
  virtual void Message(const Text&, bool /*boxShown*/) {}
  // A Yes/No question and its answer; `answeredBy` says who answered ("terminal", "option",
  // "no_terminal", "window").
  virtual void Question(const Text&, bool /*yes*/, const char* /*answeredBy*/) {}
  virtual void Info(const Text& /*bootLoaderRev*/, const Text& /*firmwareRev*/, const Text& /*flashId*/) {}
  // Bytes of the boot file the printer took so far, of `total`.
  virtual void Progress(uint64_t /*taken*/, uint64_t /*total*/) {}
  virtual void SpeedSwitch(uint32_t /*fromBaud*/, uint32_t /*toBaud*/, bool /*ok*/) {}
  // `found`: the revision the printer reported (empty when it sent none).
  virtual void Verify(const Text& /*expected*/, const Text& /*found*/, bool /*matched*/) {}
  // Noted where a job fails; the step's result carries the last reason noted.
  virtual void Failure(RunReason) {}
  virtual void Duration(RunPhase, uint32_t /*ms*/) {}
};

// The sink of a host that reports to nobody.
RunEvents& NoRunEvents();

// Why an open of `port` failed: claimed by another program, or not opened at all.
RunReason OpenFailureReason(const IOComm& port);

// Reports how long a stretch of a job took, on every way out of it.
class PhaseTimer {
 public:
  PhaseTimer(RunEvents& events, RunPhase phase);
  ~PhaseTimer();
  PhaseTimer(const PhaseTimer&) = delete;
  PhaseTimer& operator=(const PhaseTimer&) = delete;

 private:
  RunEvents& events_;
  RunPhase phase_;
  uint32_t startTick_;
};
