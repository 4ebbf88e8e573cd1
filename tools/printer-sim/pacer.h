#pragma once
// Lets bytes through no faster than a given rate: a token bucket that holds at most a
// few milliseconds' worth, so the sim reads in small slices and sleeps in between.
#include <chrono>
#include <cstddef>

namespace sim {

class Pacer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // bytes_per_second <= 0 switches pacing off.
  void SetRate(double bytes_per_second, TimePoint now);
  bool Active() const { return rate_ > 0; }
  // Bytes that may be consumed now (a large number when pacing is off).
  size_t Allowance(TimePoint now);
  void Consume(size_t bytes);
  // How long to wait before the next slice is allowed.
  std::chrono::milliseconds UntilNextSlice(TimePoint now);

 private:
  void Refill(TimePoint now);

  double rate_ = 0;
  double tokens_ = 0;
  TimePoint last_{};
};

}  // namespace sim
