#include "common/clock.h"

#include <chrono>
#include <thread>

namespace {

class SystemClock final : public Clock {
 public:
  void SleepMs(uint32_t ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  uint32_t TickMs() override {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  }
};

SystemClock g_system_clock;
Clock* g_active = &g_system_clock;

}  // namespace

Clock& ActiveClock() { return *g_active; }

ScopedClock::ScopedClock(Clock& clock) : previous_(g_active) { g_active = &clock; }
ScopedClock::~ScopedClock() { g_active = previous_; }
