#include "common/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Set from a signal handler: a lock-free atomic is all such a handler may touch.
std::atomic<bool> g_abortRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// A pause looks at the abort request this often: an interrupted run answers well within a
// second, and a long pause costs a few wake-ups a second.
constexpr auto kAbortCheckInterval = std::chrono::milliseconds(20);

class SystemClock final : public Clock {
 public:
  void SleepMs(uint32_t ms) override {
    using Steady = std::chrono::steady_clock;
    const Steady::time_point end = Steady::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (RunAbortRequested()) return;
      const Steady::time_point now = Steady::now();
      if (now >= end) return;
      std::this_thread::sleep_for(std::min<Steady::duration>(end - now, kAbortCheckInterval));
    }
  }
  uint32_t TickMs() override {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  }
};

SystemClock g_system_clock;
Clock* g_active = &g_system_clock;

}  // namespace

void RequestRunAbort() noexcept { g_abortRequested.store(true); }
bool RunAbortRequested() noexcept { return g_abortRequested.load(); }
void ClearRunAbort() noexcept { g_abortRequested.store(false); }

Clock& ActiveClock() { return *g_active; }

ScopedClock::ScopedClock(Clock& clock) : previous_(g_active) { g_active = &clock; }
ScopedClock::~ScopedClock() { g_active = previous_; }
