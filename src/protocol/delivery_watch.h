#pragma once
// What the printer took of a download and since when it took nothing: the bytes handed to
// the port minus those still on their way, where the port can tell (serial output queue,
// unacknowledged TCP bytes); elsewhere every byte handed over counts as taken.
#include <cstdint>
#include <functional>

class IOComm;

enum class DeliveryEnd { Delivered, Failed, Undelivered };

class DeliveryWatch {
 public:
  // `stallLimitMs` 0: the printer may take nothing for as long as it likes.
  DeliveryWatch(IOComm& port, uint32_t stallLimitMs);

  // After bytes were handed over (`handedOver` in all). False when the connection failed
  // (the reason in the port's PlatformError); Taken() then keeps the last count seen.
  bool Update(uint64_t handedOver);
  uint64_t Taken() const { return taken_; }
  // A limit is set and the printer has taken nothing for that long.
  bool Stalled() const;
  // How long the next wait may last: no longer than the stall limit leaves, and short enough
  // that the stall is measured from when the printer last took a byte; 0 when none is set.
  uint32_t WaitLimitMs() const;
  uint32_t StallLimitMs() const { return stallLimitMs_; }
  // How long past the final pause the printer may take nothing before the rest counts as lost.
  uint32_t QuietLimitMs() const;

  // The final pause: lasts `pauseMs` when all is well, polling the port through the clock.
  // Ends early when the connection fails; goes on past the pause while the printer still
  // takes bytes, until it took none for QuietLimitMs(). `onTaken` runs whenever the count grows.
  // A port that keeps no count is watched for a failure through the whole pause.
  DeliveryEnd AwaitDelivery(uint64_t handedOver, uint32_t pauseMs,
                            const std::function<void()>& onTaken);

 private:
  // -1 when the connection failed, else the bytes still on their way.
  int Look(uint64_t handedOver);

  IOComm& port_;
  uint32_t stallLimitMs_;
  uint64_t taken_ = 0;
  uint32_t lastTakenTick_;
  bool queueKnown_ = true;
};
