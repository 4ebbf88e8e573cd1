#include "ui/console/rate_meter.h"

namespace {
// Shorter spans than this give rates that jump with every block.
constexpr double kShortestSpan = 0.2;
}  // namespace

void RateMeter::Add(double seconds, uint64_t bytes) {
  if (!samples_.empty() && bytes < samples_.back().second) samples_.clear();
  samples_.emplace_back(seconds, bytes);
  // Keep one count at or before the window's start, so the span covers the whole window.
  while (samples_.size() > 2 && seconds - samples_[1].first >= window_) samples_.pop_front();
}

std::optional<double> RateMeter::Rate() const {
  if (samples_.size() < 2) return std::nullopt;
  const double span = samples_.back().first - samples_.front().first;
  if (span < kShortestSpan) return std::nullopt;
  return static_cast<double>(samples_.back().second - samples_.front().second) / span;
}
