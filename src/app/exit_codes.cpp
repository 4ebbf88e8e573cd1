/*
 * Maps each reason a run ended onto one status per kind of outcome, so several port, file or
 * transfer failures share one status and a busy printer counts as a plain failure.
 */
#include "app/exit_codes.h"

int PosixExitCode(RunReason reason) {
  switch (reason) {
    case RunReason::Ok: return kExitOk;
    case RunReason::Failed:
    case RunReason::Busy: return kExitFailed;
    case RunReason::NoPort:
    case RunReason::PortOpenFailed:
    case RunReason::PortBusy:
    case RunReason::PortWriteFailed:
    case RunReason::NotSerial: return kExitPort;
    case RunReason::FileUnreadable:
    case RunReason::FileEmpty:
    case RunReason::FileReadFailed: return kExitFile;
    case RunReason::SpeedSwitchFailed:
    case RunReason::TransferFailed:
    case RunReason::Stalled: return kExitTransfer;
    case RunReason::RevisionMismatch: return kExitMismatch;
    case RunReason::Aborted: return kExitAborted;
    case RunReason::Declined: return kExitDeclined;
    case RunReason::NoAnswer:
    case RunReason::RevisionUnreadable: return kExitNoAnswer;
  }
  // Reached only for a value outside the listed enumerators, which then reports as a plain
  // failure.
  return kExitFailed;
}
