/*
 * Maps failure reasons to their fixed codes and keeps the shared do-nothing event sink. It also
 * sorts port open failures into reasons and times job phases from PhaseTimer's constructor to its
 * destructor.
 */
#include "protocol/run_events.h"

#include <cerrno>

#include "comm/io_comm.h"
#include "common/clock.h"

const char* ReasonCode(RunReason reason) {
  switch (reason) {
    case RunReason::Ok: return "ok";
    case RunReason::Failed: return "failed";
    case RunReason::Busy: return "busy";
    case RunReason::NoPort: return "no_port";
    case RunReason::PortOpenFailed: return "port_open_failed";
    case RunReason::PortBusy: return "port_busy";
    case RunReason::PortWriteFailed: return "port_write_failed";
    case RunReason::NotSerial: return "not_serial";
    case RunReason::NoAnswer: return "no_answer";
    case RunReason::Declined: return "declined";
    case RunReason::FileUnreadable: return "file_unreadable";
    case RunReason::FileEmpty: return "file_empty";
    case RunReason::FileReadFailed: return "file_read_failed";
    case RunReason::SpeedSwitchFailed: return "speed_switch_failed";
    case RunReason::TransferFailed: return "transfer_failed";
    case RunReason::Stalled: return "stalled";
    case RunReason::Aborted: return "aborted";
    case RunReason::RevisionUnreadable: return "revision_unreadable";
    case RunReason::RevisionMismatch: return "revision_mismatch";
  }
  // Reached only for a value outside the listed reasons.
  return "failed";
}

RunEvents& NoRunEvents() {
  // One function-local instance, made on first use, serves every host that reports to nobody.
  static RunEvents none;
  return none;
}

RunReason OpenFailureReason(const IOComm& port) {
  // No port name at all is NoPort. An EBUSY error, the device being busy, is PortBusy; any other
  // error is PortOpenFailed.
  if (port.Name.empty()) return RunReason::NoPort;
  return port.PlatformError == EBUSY ? RunReason::PortBusy : RunReason::PortOpenFailed;
}

PhaseTimer::PhaseTimer(RunEvents& events, RunPhase phase) : events_(events), phase_(phase), startTick_(TickMs()) {}
PhaseTimer::~PhaseTimer() { events_.Duration(phase_, TickMs() - startTick_); }
