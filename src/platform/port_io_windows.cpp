/*
 * Wraps a Windows handle as a PortDevice whose every read and write is one overlapped transfer
 * signalled through a single manual-reset event. Serial handles leave the waiting to the comm
 * driver through COMMTIMEOUTS, which are set only when the read or the write half changes. Other
 * handles get an end time after which the transfer is cancelled. lastEndedByTime_ records whether
 * the last transfer stopped on a timeout or a cancel, which lets Read tell a quiet wait from a
 * peer that has gone.
 */
#include "platform/port_io_windows.h"

#include <cerrno>

#include "platform/io_wait_windows.h"
#include "platform/win32_errors_windows.h"

namespace platform::win {
namespace {

// A read that found its own end: a timeout of the comm driver, our cancel after a wait ran out.
bool EndedByTime(DWORD error) {
  return error == ERROR_OPERATION_ABORTED || error == ERROR_COUNTER_TIMEOUT || error == ERROR_SEM_TIMEOUT ||
         error == ERROR_TIMEOUT;
}

// One event and one OVERLAPPED per call: each transfer waits for its own completion before it
// returns, so no two are ever in flight on this device.
class HandleDevice final : public PortDevice {
 public:
  HandleDevice(UniqueHandle handle, bool serial)
      : handle_(std::move(handle)), serial_(serial), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  bool Read(uint8_t* buffer, size_t size, const ReadWait& wait, size_t& got, int& err) override {
    got = 0;
    if (size == 0) return true;
    std::optional<TimePoint> end;
    if (serial_) {
      // The driver keeps the times, exactly as the waits describe them.
      COMMTIMEOUTS timeouts{};
      // Interval and multiplier both MAXDWORD with a constant below MAXDWORD make the driver
      // return at once with buffered bytes, else with the first byte, else empty after the
      // constant; with totalMs 500 a quiet line answers 0 bytes after 500 ms.
      if (wait.returnOnFirstData) {
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
        timeouts.ReadTotalTimeoutConstant = wait.totalMs > 0 ? wait.totalMs : MAXDWORD - 1;
      } else {
        // A zero in either field means no such limit, as 0 does in ReadWait.
        timeouts.ReadIntervalTimeout = wait.intervalMs;
        timeouts.ReadTotalTimeoutConstant = wait.totalMs;
      }
      if (!SetTimeouts(timeouts, false, err)) return false;
    } else {
      end = EndAfter(wait.totalMs);
    }
    DWORD done = 0;
    if (!Transfer(false, buffer, size, end, done, err)) return false;
    got = done;
    // A device that ends without bytes and without a wait running out has gone.
    if (got == 0 && !serial_ && !lastEndedByTime_) {
      err = ECONNRESET;
      return false;
    }
    return true;
  }

  bool Write(const uint8_t* bytes, size_t size, uint32_t timeoutMs, size_t& written, int& err) override {
    written = 0;
    if (size == 0) return true;
    std::optional<TimePoint> end;
    if (serial_) {
      // Starts from the stored timeouts so that only the write half differs; multiplier 0 makes
      // timeoutMs the whole limit whatever the size.
      COMMTIMEOUTS timeouts = timeouts_;
      timeouts.WriteTotalTimeoutMultiplier = 0;
      timeouts.WriteTotalTimeoutConstant = timeoutMs;
      if (!SetTimeouts(timeouts, true, err)) return false;
    } else {
      end = EndAfter(timeoutMs);
    }
    DWORD done = 0;
    // Transfer takes one non-const buffer for both directions; WriteFile only reads it.
    if (!Transfer(true, const_cast<uint8_t*>(bytes), size, end, done, err)) return false;
    written = done;
    return true;
  }

  bool ApplySerialLine(const SerialLine& line, int& err) override {
    if (!serial_) {
      err = ENOTTY;
      return false;
    }
    return ApplySerialLineToHandle(handle_.Get(), line, err);
  }

  bool OutputQueueBytes(uint32_t& bytes, int& err) override {
    if (!serial_) {
      err = ENOTTY;
      return false;
    }
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle_.Get(), &errors, &status)) {
      err = LastErrno();
      return false;
    }
    bytes = status.cbOutQue;
    return true;
  }

  // Never fails, so err is left untouched.
  bool PendingFailure(int& failure, int& /*err*/) override {
    failure = 0;
    DWORD errors = 0;
    COMSTAT status{};
    // A port whose device went away (a USB adapter pulled) no longer answers.
    if (serial_ && !ClearCommError(handle_.Get(), &errors, &status)) failure = EIO;
    return true;
  }

  bool ModemStatus(uint32_t& bits, int& err) override {
    DWORD status = 0;
    if (!serial_) {
      err = ENOTTY;
      return false;
    }
    if (!GetCommModemStatus(handle_.Get(), &status)) {
      err = LastErrno();
      return false;
    }
    // Windows modem bits are passed on as they are, since the kModem constants use the same
    // values.
    bits = status;
    return true;
  }

  bool Close(int& err) override {
    if (!handle_.Reset()) {
      err = LastErrno();
      return false;
    }
    return true;
  }

 private:
  // Compares and replaces only the half named by writePart, keeping the other half from timeouts_;
  // the first call always writes, and timeouts_ starts zeroed, so the untouched half begins at
  // zero.
  bool SetTimeouts(const COMMTIMEOUTS& wanted, bool writePart, int& err) {
    const bool same = timeoutsSet_ && (writePart ? wanted.WriteTotalTimeoutConstant == timeouts_.WriteTotalTimeoutConstant &&
                                                       wanted.WriteTotalTimeoutMultiplier == timeouts_.WriteTotalTimeoutMultiplier
                                                 : wanted.ReadIntervalTimeout == timeouts_.ReadIntervalTimeout &&
                                                       wanted.ReadTotalTimeoutConstant == timeouts_.ReadTotalTimeoutConstant &&
                                                       wanted.ReadTotalTimeoutMultiplier == timeouts_.ReadTotalTimeoutMultiplier);
    if (same) return true;
    COMMTIMEOUTS next = timeouts_;
    if (writePart) {
      next.WriteTotalTimeoutConstant = wanted.WriteTotalTimeoutConstant;
      next.WriteTotalTimeoutMultiplier = wanted.WriteTotalTimeoutMultiplier;
    } else {
      next.ReadIntervalTimeout = wanted.ReadIntervalTimeout;
      next.ReadTotalTimeoutConstant = wanted.ReadTotalTimeoutConstant;
      next.ReadTotalTimeoutMultiplier = wanted.ReadTotalTimeoutMultiplier;
    }
    // On failure timeouts_ stays as it was, so the next call tries again.
    if (!SetCommTimeouts(handle_.Get(), &next)) {
      err = LastErrno();
      return false;
    }
    timeouts_ = next;
    timeoutsSet_ = true;
    return true;
  }

  // One overlapped transfer; `end` (none: the driver decides) cancels it. What moved before
  // the end or an abort request is reported, not a failure.
  bool Transfer(bool write, uint8_t* buffer, size_t size, std::optional<TimePoint> end, DWORD& done, int& err) {
    lastEndedByTime_ = false;
    if (!handle_.Valid() || !event_.Valid()) {
      err = EBADF;
      return false;
    }
    // Caps one transfer so the length fits a DWORD; a larger request is reported as a short count.
    const DWORD length = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    OVERLAPPED overlapped{};
    overlapped.hEvent = event_.Get();
    // Clears a signal left by the previous transfer, which would otherwise look like this one
    // completing.
    ResetEvent(event_.Get());
    const BOOL started = write ? WriteFile(handle_.Get(), buffer, length, nullptr, &overlapped)
                               : ReadFile(handle_.Get(), buffer, length, nullptr, &overlapped);
    if (!started && GetLastError() != ERROR_IO_PENDING) {
      const DWORD error = GetLastError();
      if (EndedByTime(error)) {
        lastEndedByTime_ = true;
        return true;
      }
      err = ErrnoFromWin32(error);
      return false;
    }
    // GetOverlappedResult with TRUE below then waits until the cancelled or finished I/O is really
    // done, since buffer and overlapped must outlive it.
    if (!started) {
      const WaitOutcome outcome = WaitForEvent(event_.Get(), end);
      if (outcome != WaitOutcome::Ready) CancelIoEx(handle_.Get(), &overlapped);
    }
    done = 0;
    // A cancelled transfer fails with ERROR_OPERATION_ABORTED, counted as ended by time, and done
    // still holds the bytes that moved before it.
    if (!GetOverlappedResult(handle_.Get(), &overlapped, &done, TRUE)) {
      const DWORD error = GetLastError();
      if (!EndedByTime(error)) {
        err = ErrnoFromWin32(error);
        return false;
      }
      lastEndedByTime_ = true;
    }
    // For a serial handle a short count means a driver timeout ended the transfer.
    if (serial_ && done < length) lastEndedByTime_ = true;
    return true;
  }

  UniqueHandle handle_;
  bool serial_;
  UniqueHandle event_;
  COMMTIMEOUTS timeouts_{};
  bool timeoutsSet_ = false;
  bool lastEndedByTime_ = false;
};

}  // namespace

std::unique_ptr<PortDevice> MakeHandlePortDevice(UniqueHandle handle, bool serial) {
  return std::make_unique<HandleDevice>(std::move(handle), serial);
}

}  // namespace platform::win
