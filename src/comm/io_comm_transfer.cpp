// IOComm: reading and writing through the open port, with recovery.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "comm/comm_texts.h"
#include "comm/io_comm.h"
#include "comm/recovery_rules.h"
#include "common/clock.h"
#include "platform/port_device.h"

TransferRecovery Recovery;

void ResetTransferRecovery() { Recovery = TransferRecovery{}; }

namespace {

constexpr auto kLockWait = std::chrono::milliseconds(10000);

// Driver and USB printer ports: a read looks for data, then up to three more times at 35 ms
// steps; a write may take 10 s.
constexpr int kReadPolls = 3;
constexpr uint32_t kReadPollMs = 35;
// One look for data: as good as no wait, but never "no limit".
constexpr uint32_t kReadLookMs = 1;
constexpr uint32_t kOverlappedWriteMs = 10000;
constexpr uint32_t kAccessDeniedPauseMs = 5000;

constexpr int kWriteAttempts = 5;
constexpr uint32_t kWriteRetryMs = 200;
constexpr uint32_t kDriverReopenMs = 2000;


constexpr size_t kUsbPiece = 64;

uint32_t Deadline(uint32_t constant, uint32_t multiplier, int32_t size) {
  const uint64_t total = uint64_t{constant} + uint64_t{multiplier} * static_cast<uint64_t>(size);
  return static_cast<uint32_t>(std::min<uint64_t>(total, 0xFFFFFFFFu));
}

bool IsOverlappedKind(PortKind kind) { return kind == PortKind::Driver || kind == PortKind::UsbPrint; }

// A write's own wait, no longer than `capMs` when that is set (a wait of 0 has no limit).
uint32_t CappedWait(uint32_t waitMs, uint32_t capMs) {
  if (capMs == 0) return waitMs;
  return waitMs == 0 ? capMs : std::min(waitMs, capMs);
}

}  // namespace

void IOComm::NoteActivity() {
  LastActivityTick = TickMs();
  ActivitySinceConnect = true;
}

bool IOComm::ReadPort(uint8_t* buffer, int32_t size) {
  if (size <= 0) return false;
  NoteActivity();
  PlatformError = 0;
  if (Kind == PortKind::Network) {
    size_t got = 0;
    int err = 0;
    const platform::ReadWait wait{Timeouts.ReadTotalTimeoutConstant, 0, true};
    if (!Socket || !Socket->Read(buffer, static_cast<size_t>(size), wait, got, err) || got == 0) {
      PlatformError = Socket ? err : EBADF;
      LastReadCount = 0;
      return false;
    }
    LastReadCount = static_cast<uint32_t>(got);
    return true;
  }
  if (IsOverlappedKind(Kind)) return ReadPolled(buffer, size);

  // Serial and parallel: one read under the serial timeouts.
  if (!Device) {
    PlatformError = EBADF;
    LastReadCount = 0;
    return false;
  }
  const platform::ReadWait wait{
      Deadline(Timeouts.ReadTotalTimeoutConstant, Timeouts.ReadTotalTimeoutMultiplier, size),
      Timeouts.ReadIntervalTimeout, false};
  size_t got = 0;
  int err = 0;
  const bool ok = Device->Read(buffer, static_cast<size_t>(size), wait, got, err);
  LastReadCount = static_cast<uint32_t>(got);
  if (!ok) PlatformError = err;
  return ok;
}

// A read that is answered at once when data is there, else looked at again after each of
// three pauses of 35 ms. The pauses go through the clock; each look waits at most 1 ms.
bool IOComm::ReadPolled(uint8_t* buffer, int32_t size) {
  LastReadCount = 0;
  for (int poll = 0; poll <= kReadPolls; ++poll) {
    if (poll > 0) ActiveClock().SleepMs(kReadPollMs);
    if (!Device) {
      PlatformError = EBADF;
      return false;
    }
    size_t got = 0;
    int err = 0;
    if (!Device->Read(buffer, static_cast<size_t>(size), platform::ReadWait{kReadLookMs, 0, true},
                      got, err)) {
      PlatformError = err;
      return false;
    }
    if (got > 0) {
      LastReadCount = static_cast<uint32_t>(std::min<size_t>(got, static_cast<size_t>(size)));
      return true;
    }
  }
  PlatformError = 0;
  return false;
}

bool IOComm::WritePort(const uint8_t* bytes, int32_t size, int32_t& written, uint32_t waitCapMs) {
  written = 0;
  NoteActivity();
  PlatformError = 0;
  size_t took = 0;
  int err = 0;
  if (Kind == PortKind::Network) {
    // No room within the wait is a failed write.
    if (!Socket ||
        !Socket->Write(bytes, static_cast<size_t>(size),
                       CappedWait(Timeouts.WriteTotalTimeoutConstant, waitCapMs), took, err) ||
        took == 0) {
      PlatformError = Socket ? err : EBADF;
      return false;
    }
    written = static_cast<int32_t>(took);
    return true;
  }
  if (IsOverlappedKind(Kind)) return WriteOverlappedStyle(bytes, size, written, waitCapMs);

  if (!Device) {
    PlatformError = EBADF;
    return false;
  }
  const uint32_t limit = CappedWait(
      Deadline(Timeouts.WriteTotalTimeoutConstant, Timeouts.WriteTotalTimeoutMultiplier, size),
      waitCapMs);
  const bool ok = Device->Write(bytes, static_cast<size_t>(size), limit, took, err);
  written = static_cast<int32_t>(took);
  if (!ok) PlatformError = err;
  return ok;
}

bool IOComm::WriteOverlappedStyle(const uint8_t* bytes, int32_t size, int32_t& written,
                                  uint32_t waitCapMs) {
  size_t took = 0;
  int err = 0;
  const uint32_t wait = CappedWait(kOverlappedWriteMs, waitCapMs);
  bool ok = Device && Device->Write(bytes, static_cast<size_t>(size), wait, took, err);
  if (!Device) err = EBADF;
  if (!ok && err == EACCES) {
    // A device that refuses access may be in the middle of a reset: give it time, reopen.
    ActiveClock().SleepMs(kAccessDeniedPauseMs);
    Close();
    ActiveClock().SleepMs(kAccessDeniedPauseMs);
    Open();
    err = 0;
    ok = Device && Device->Write(bytes, static_cast<size_t>(size), wait, took, err);
    if (!Device) err = EBADF;
  }
  if (!ok) {
    PlatformError = err;
    return false;
  }
  // Nothing taken within the wait: a failed attempt, but a slow printer, not a port error.
  if (took == 0) return false;
  written = static_cast<int32_t>(took);
  return true;
}

int IOComm::Input(uint8_t* buffer, int32_t size) {
  std::unique_lock<std::recursive_timed_mutex> hold(Lock, kLockWait);
  if (!hold.owns_lock()) return 0;
  ReadSinceWrite = 1;
  if (!IsOpen()) return 0;
  if (IsReady() == 0) return 0;

  bool ok = false;
  if (Kind == PortKind::UsbPrint) {
    int32_t total = 0;
    int32_t remaining = std::max<int32_t>(size, 0);
    while (remaining > 0) {
      std::memset(UsbChunk, 0, sizeof UsbChunk);
      int32_t n = 0;
      if (UsbLeftoverCount > 0) {
        n = std::min(remaining, UsbLeftoverCount);
        std::memcpy(buffer + total, UsbLeftover + UsbLeftoverPos, static_cast<size_t>(n));
        UsbLeftoverPos += n;
        UsbLeftoverCount -= n;
      } else {
        if (!ReadPort(UsbChunk, static_cast<int32_t>(kUsbPiece))) break;
        const auto got = static_cast<int32_t>(LastReadCount);
        // A read that brought nothing ends the loop rather than spinning on it.
        if (got == 0) break;
        n = std::min(remaining, got);
        std::memcpy(buffer + total, UsbChunk, static_cast<size_t>(n));
        if (got > n) {
          std::memset(UsbLeftover, 0, sizeof UsbLeftover);
          std::memcpy(UsbLeftover, UsbChunk + n, static_cast<size_t>(got - n));
          UsbLeftoverPos = 0;
          UsbLeftoverCount = got - n;
        }
      }
      total += n;
      remaining -= n;
    }
    LastReadCount = static_cast<uint32_t>(total);
  } else {
    ok = ReadPort(buffer, size);
    const bool recovers =
        Kind == PortKind::Serial || Kind == PortKind::Parallel || Kind == PortKind::Driver;
    if (!ok && recovers && ++Recovery.InputFailures >= recovery::kAfterFailures) {
      Close();
      ActiveClock().SleepMs(static_cast<uint32_t>(Recovery.InputReopenDelay));
      Recovery.InputReopenDelay += recovery::kDelayStepMs;
      Open();
      Recovery.InputReopenDelay = std::min(Recovery.InputReopenDelay, recovery::kDelayLimitMs);
      if (ReadPort(buffer, size)) {
        Recovery.InputReopenDelay = recovery::kDelayStartMs;
        Recovery.InputFailures = 0;
      }
    }
  }

  if (LastReadCount == 0) {
    ErrorFlag = 1;
    LastError = commtext::WithCode(commtext::kInputFailed, PlatformError);
    return 0;
  }
  return static_cast<int>(LastReadCount);
}

int IOComm::Output(const uint8_t* bytes, int32_t count) {
  LastOutputCount = 0;
  PlatformError = 0;  // what this call met, not an earlier failure
  std::unique_lock<std::recursive_timed_mutex> hold(Lock, kLockWait);
  if (!hold.owns_lock()) return 0;
  if (!IsOpen()) return 0;
  if (ReadSinceWrite != 0) {
    // A parallel port is reopened before the first write after a read.
    if (Kind == PortKind::Parallel) {
      Close();
      Open();
    }
    ReadSinceWrite = 0;
  }
  if (IsReady() == 0) return 0;

  LastOutputCount = 0;
  OutputOffset = 0;
  int32_t remaining = count;
  int attempts = 0;
  bool answer = true;
  const uint32_t started = TickMs();
  while (remaining > 0) {
    if (attempts >= kWriteAttempts) break;
    uint32_t waitCap = 0;
    if (OutputTimeLimitMs != 0) {
      const uint32_t spent = TickMs() - started;
      if (spent >= OutputTimeLimitMs) {
        answer = false;
        break;
      }
      waitCap = OutputTimeLimitMs - spent;
    }
    int32_t written = 0;
    // A write that takes nothing within its timeout counts as a failed attempt, so that a
    // port that never takes a byte ends the call after five tries.
    answer = WritePort(bytes + OutputOffset, remaining, written, waitCap) && written > 0;
    if (answer) {
      remaining -= written;
      OutputOffset += written;
      LastOutputCount += written;
      attempts = 0;
      continue;
    }
    if (attempts == kWriteAttempts - 1 && Kind == PortKind::Driver) {
      Close();
      ActiveClock().SleepMs(kDriverReopenMs);
      Open();
    }
    ActiveClock().SleepMs(kWriteRetryMs);
    ++attempts;
  }
  if (!answer) ErrorFlag = 1;
  return answer ? 1 : 0;
}

int IOComm::OutputText(const Text& text) {
  // Every character is sent, however long the text.
  const std::string bytes = ToLow8(text);
  return Output(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
}
