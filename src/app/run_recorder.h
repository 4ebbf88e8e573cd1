#pragma once
// Collects what the jobs report into one result per step, and passes every report on to the
// event stream when there is one. Also measures the pauses a step takes: for its lifetime it
// puts a clock in force that counts them and passes them to the clock that was in force.
#include <optional>
#include <string>

#include "app/run_summary.h"
#include "common/clock.h"
#include "protocol/run_events.h"

class RunRecorder : public RunEvents {
 public:
  explicit RunRecorder(RunEvents* forward = nullptr);
  RunRecorder(const RunRecorder&) = delete;
  RunRecorder& operator=(const RunRecorder&) = delete;

  void BeginStep(std::string name);
  // Ends the step begun last. `succeeded` is the job's own answer; a failure noted during the
  // step decides over it, and a job that failed without saying why gets `fallback`.
  const StepResult& EndStep(bool succeeded, RunReason fallback = RunReason::Failed);

  RunSummary& Summary() { return summary_; }
  const RunSummary& Summary() const { return summary_; }

  void Status(const Text& text) override;
  void Message(const Text& text, bool boxShown) override;
  void Question(const Text& text, bool yes, const char* answeredBy) override;
  void Info(const Text& bootLoaderRev, const Text& firmwareRev, const Text& flashId) override;
  void Progress(uint64_t taken, uint64_t total) override;
  void SpeedSwitch(uint32_t fromBaud, uint32_t toBaud, bool ok) override;
  void Verify(const Text& expected, const Text& found, bool matched) override;
  void Failure(RunReason reason) override;
  void Duration(RunPhase phase, uint32_t ms) override;

 private:
  class PauseMeter : public Clock {
   public:
    explicit PauseMeter(Clock& next) : next_(next) {}
    void SleepMs(uint32_t ms) override {
      slept_ += ms;
      next_.SleepMs(ms);
    }
    uint32_t TickMs() override { return next_.TickMs(); }
    uint64_t Slept() const { return slept_; }

   private:
    Clock& next_;
    uint64_t slept_ = 0;
  };

  RunEvents& forward_;
  PauseMeter meter_;
  ScopedClock meterInForce_;
  RunSummary summary_;
  std::optional<StepResult> current_;
  std::optional<RunReason> noted_;
  uint32_t stepStartTick_ = 0;
  uint64_t stepStartSlept_ = 0;
};
