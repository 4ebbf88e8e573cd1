#include "protocol/delivery_watch.h"

#include <algorithm>

#include "comm/io_comm.h"
#include "common/clock.h"

namespace {

// How often the final pause looks at the port: often enough to end soon after a reset.
constexpr uint32_t kDeliveryPollMs = 100;
// Past the final pause, a printer that took a byte within the stall limit gets more time. A
// TCP peer takes bytes in window-sized steps, seconds apart when it reads slowly; without a
// limit (the window) the default one bounds this wait, which has no Abort button.
constexpr uint32_t kQuietLimitWithoutStallLimitMs = 60000;
// A write waits at most this share of the stall limit before the count is looked at again:
// a byte taken early in a long wait would otherwise be seen only at its end and restart the
// stall from there.
constexpr uint32_t kStallLooksPerLimit = 40;

}  // namespace

DeliveryWatch::DeliveryWatch(IOComm& port, uint32_t stallLimitMs)
    : port_(port), stallLimitMs_(stallLimitMs), lastTakenTick_(TickMs()) {}

int DeliveryWatch::Look(uint64_t handedOver) {
  const int queued = port_.UndeliveredBytes(queueKnown_);
  if (queued < 0) return -1;
  const uint64_t took = handedOver - std::min<uint64_t>(handedOver, static_cast<uint64_t>(queued));
  if (took > taken_) {
    taken_ = took;
    lastTakenTick_ = TickMs();
  }
  return queued;
}

bool DeliveryWatch::Update(uint64_t handedOver) { return Look(handedOver) >= 0; }

bool DeliveryWatch::Stalled() const {
  return stallLimitMs_ != 0 && TickMs() - lastTakenTick_ >= stallLimitMs_;
}

uint32_t DeliveryWatch::WaitLimitMs() const {
  if (stallLimitMs_ == 0) return 0;
  const uint32_t spent = TickMs() - lastTakenTick_;
  const uint32_t look = std::max<uint32_t>(stallLimitMs_ / kStallLooksPerLimit, 1);
  return spent >= stallLimitMs_ ? 1 : std::min(stallLimitMs_ - spent, look);
}

uint32_t DeliveryWatch::QuietLimitMs() const {
  return stallLimitMs_ != 0 ? stallLimitMs_ : kQuietLimitWithoutStallLimitMs;
}

DeliveryEnd DeliveryWatch::AwaitDelivery(uint64_t handedOver, uint32_t pauseMs,
                                         const std::function<void()>& onTaken) {
  uint32_t waited = 0;
  uint32_t sinceTaken = 0;
  for (;;) {
    const uint64_t before = taken_;
    const int queued = Look(handedOver);
    if (queued < 0) return DeliveryEnd::Failed;
    if (taken_ > before) {
      sinceTaken = 0;
      if (onTaken) onTaken();
    }
    // A port that cannot tell what it holds is done only once the whole pause went by
    // without a failure: an unknown queue is not an empty one.
    if (queued == 0 && (queueKnown_ || waited >= pauseMs)) {
      if (waited < pauseMs) SleepMs(pauseMs - waited);
      return DeliveryEnd::Delivered;
    }
    if (waited >= pauseMs && sinceTaken >= QuietLimitMs()) return DeliveryEnd::Undelivered;
    SleepMs(kDeliveryPollMs);
    waited += kDeliveryPollMs;
    sinceTaken += kDeliveryPollMs;
  }
}
