#pragma once
// Every pause and the millisecond tick go through one clock, so that tests can record the
// pauses a job asks for instead of waiting for them.
#include <cstdint>
#include <vector>

class Clock {
 public:
  virtual ~Clock() = default;
  virtual void SleepMs(uint32_t ms) = 0;
  // Milliseconds since an arbitrary start; wraps like a 32-bit tick.
  virtual uint32_t TickMs() = 0;
};

// The run's abort request (SIGINT, SIGTERM, Ctrl-C; a test may make one too). Once made it
// stays until cleared: every pause of the system clock ends at once, and the jobs stop at
// their next check. Request and query are async-signal-safe.
void RequestRunAbort() noexcept;
bool RunAbortRequested() noexcept;
// A new job from the window starts without the request a signal made for the last one.
void ClearRunAbort() noexcept;

// The clock in force: the system clock unless a test has put another in place. Its pauses end
// early when the run is asked to abort.
Clock& ActiveClock();
inline void SleepMs(uint32_t ms) { ActiveClock().SleepMs(ms); }
inline uint32_t TickMs() { return ActiveClock().TickMs(); }

// Puts a clock in force for the lifetime of this object.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

// Records the pauses asked for and advances its tick by them without waiting.
class RecordingClock : public Clock {
 public:
  void SleepMs(uint32_t ms) override {
    sleeps.push_back(ms);
    now += ms;
  }
  uint32_t TickMs() override { return now; }
  uint64_t TotalSleptMs() const {
    uint64_t total = 0;
    for (auto ms : sleeps) total += ms;
    return total;
  }

  std::vector<uint32_t> sleeps;
  uint32_t now = 0;
};
