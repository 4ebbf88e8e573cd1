/*
 * Paces consumption with a token bucket: SetRate sets bytes per second, Allowance refills and
 * gives the whole bytes that may be taken, Consume spends them, and UntilNextSlice gives the sleep
 * until a slice is due. At 11520 B/s the bucket holds at most 230.4 tokens and a slice is 115.2,
 * so from empty the wait is 10 ms.
 */
#include "pacer.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

constexpr double kBurstSeconds = 0.02;  // tokens gather for at most 20 ms
constexpr double kSliceSeconds = 0.01;  // wake about every 10 ms while paced

}  // namespace

void Pacer::SetRate(double bytes_per_second, TimePoint now) {
  // Time already passed is credited at the old rate before the rate changes.
  if (rate_ > 0) Refill(now);
  // Switching pacing on from off starts with an empty bucket, so no burst.
  if (bytes_per_second > 0 && rate_ <= 0) tokens_ = 0;
  rate_ = std::max(0.0, bytes_per_second);
  last_ = now;
}

void Pacer::Refill(TimePoint now) {
  double elapsed = std::chrono::duration<double>(now - last_).count();
  last_ = now;
  if (elapsed <= 0) return;
  tokens_ = std::min(tokens_ + elapsed * rate_, std::max(1.0, rate_ * kBurstSeconds));
}

size_t Pacer::Allowance(TimePoint now) {
  if (rate_ <= 0) return size_t(-1);
  Refill(now);
  return size_t(std::floor(tokens_));
}

void Pacer::Consume(size_t bytes) {
  if (rate_ > 0) tokens_ -= double(bytes);
}

std::chrono::milliseconds Pacer::UntilNextSlice(TimePoint now) {
  if (rate_ <= 0) return std::chrono::milliseconds(0);
  Refill(now);
  double slice = std::clamp(rate_ * kSliceSeconds, 1.0, std::max(1.0, rate_ * kBurstSeconds));
  double missing = slice - tokens_;
  if (missing <= 0) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds(std::max<long long>(1, std::llround(std::ceil(missing / rate_ * 1000))));
}

}  // namespace sim
