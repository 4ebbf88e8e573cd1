#pragma once
// The rate a printer takes bytes now, from the progress counts of the last few seconds: what
// is left divided by it is the time left. The start of a transfer (a system buffer filling,
// the speed switch) weighs nothing once it is older than the window.
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

class RateMeter {
 public:
  explicit RateMeter(double windowSeconds = 5.0) : window_(windowSeconds) {}
  // A new count at `seconds` (any steady origin); a count below the last one starts anew.
  void Add(double seconds, uint64_t bytes);
  // Bytes per second over the window; none until two counts lie at least 0.2 s apart.
  std::optional<double> Rate() const;
  void Clear() { samples_.clear(); }

 private:
  double window_;
  std::deque<std::pair<double, uint64_t>> samples_;
};
