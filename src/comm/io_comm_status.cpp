// IOComm: whether the printer can take data, the output queue and the timeouts.
#include <algorithm>
#include <cerrno>

#include "comm/comm_texts.h"
#include "comm/io_comm.h"
#include "comm/recovery_rules.h"
#include "common/clock.h"
#include "platform/port_device.h"

namespace {

constexpr uint32_t kStatusUnknownBytes = 200;
constexpr int32_t kQueuePollMs = 50;
constexpr uint32_t kNetworkDrainLimitMs = 300;
constexpr uint32_t kMinimumNetworkWaitMs = 100;

// The device keeps no count of bytes on their way: nothing to subtract.
bool NoQueueCount(int err) { return err == ENOTTY || err == EINVAL || err == EOPNOTSUPP; }

}  // namespace

int IOComm::IsReady() {
  switch (Kind) {
    case PortKind::UsbPrint:
    case PortKind::Parallel:
      return 1;
    case PortKind::Network:
      return Socket ? 1 : 0;
    case PortKind::Driver:
      // The driver's own readiness query does not exist here: a driver port is always ready.
      return 1;
    case PortKind::Serial:
      return IsSerialReady();
  }
  return 1;
}

int IOComm::IsSerialReady() {
  if (Handshake == 1) {
    // The status can be read; a hold by a received XOFF is not visible here (the kernel
    // itself stops output on XOFF), so it reads as not held.
    uint32_t queued = 0;
    int err = 0;
    if (!Device || !Device->OutputQueueBytes(queued, err)) {
      PlatformError = Device ? err : 0;
      return 0;
    }
    return 1;
  }
  if (Handshake != 2) return 1;

  uint32_t status = 0;
  int err = 0;
  if (!Device || !Device->ModemStatus(status, err)) {
    PlatformError = err;
    status = 0;
    if (++Recovery.ModemFailures >= recovery::kAfterFailures) {
      Close();
      ActiveClock().SleepMs(static_cast<uint32_t>(Recovery.ModemReopenDelay));
      Recovery.ModemReopenDelay += recovery::kDelayStepMs;
      Open();
      Recovery.ModemReopenDelay = std::min(Recovery.ModemReopenDelay, recovery::kDelayLimitMs);
      if (Device && Device->ModemStatus(status, err)) {
        Recovery.ModemReopenDelay = recovery::kDelayStartMs;
        Recovery.ModemFailures = 0;
      } else {
        status = 0;
      }
    }
  }
  return (status & platform::kModemDsr) != 0 ? 1 : 0;
}

int IOComm::OutputPending() {
  if (!Device) return 0;
  uint32_t queued = 0;
  int err = 0;
  if (!Device->OutputQueueBytes(queued, err)) {
    PlatformError = err;
    if (Ui) Ui->ShowPortMessage(commtext::kStatusFailed);
    return static_cast<int>(kStatusUnknownBytes);
  }
  return static_cast<int>(std::min<uint32_t>(queued, 0x7FFFFFFF));
}

int IOComm::UndeliveredBytes(bool& known) {
  known = true;
  platform::PortDevice* device = Kind == PortKind::Network ? Socket.get() : Device.get();
  if (!device) {
    PlatformError = EBADF;
    return -1;
  }
  // The queue first, then the failure: a reset empties the queue, and the failure read after
  // it tells that those bytes were lost, not taken.
  uint32_t queued = 0;
  int err = 0;
  if (Kind == PortKind::Serial || Kind == PortKind::Network) {
    if (!device->OutputQueueBytes(queued, err)) {
      if (!NoQueueCount(err)) {
        PlatformError = err;
        return -1;
      }
      known = false;
      queued = 0;
    }
  }
  int failure = 0;
  if (!device->PendingFailure(failure, err)) failure = err;
  if (failure != 0) {
    PlatformError = failure;
    return -1;
  }
  return static_cast<int>(std::min<uint32_t>(queued, 0x7FFFFFFF));
}

int IOComm::WaitOutputDone(int32_t ms) {
  switch (Kind) {
    case PortKind::Driver:
    case PortKind::Parallel:
    case PortKind::UsbPrint:
      ActiveClock().SleepMs(static_cast<uint32_t>(std::max(ms, 0) / 100));
      return 1;
    case PortKind::Network:
      ActiveClock().SleepMs(std::min(static_cast<uint32_t>(std::max(ms, 0)), kNetworkDrainLimitMs));
      return 1;
    case PortKind::Serial:
      break;
  }
  int32_t left = ms;
  int pending = OutputPending();
  while (pending > 0 && left > 0) {
    ActiveClock().SleepMs(kQueuePollMs);
    left -= kQueuePollMs;
    pending = OutputPending();
  }
  return OutputPending();
}

int IOComm::SetTimeouts(uint32_t constant, uint32_t multiplier) {
  if (Kind == PortKind::Network) {
    constant = std::max(constant, kMinimumNetworkWaitMs);
    Timeouts.ReadTotalTimeoutConstant = constant;
    Timeouts.WriteTotalTimeoutConstant = constant;
    return 1;
  }
  Timeouts.ReadTotalTimeoutConstant = constant;
  Timeouts.WriteTotalTimeoutConstant = constant;
  Timeouts.ReadIntervalTimeout = multiplier;
  Timeouts.ReadTotalTimeoutMultiplier = multiplier;
  Timeouts.WriteTotalTimeoutMultiplier = multiplier;
  // Every read and write takes its waits from Timeouts, so an open device has them at once.
  return 1;
}
