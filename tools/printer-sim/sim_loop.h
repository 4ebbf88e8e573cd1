#pragma once
// The sim's thread: reads the host's bytes, recognises commands, answers them, swallows the
// image and plays the faults.
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "command_parser.h"
#include "link.h"
#include "pacer.h"
#include "printer_sim.h"
#include "recorder.h"
#include "unique_fd.h"

namespace sim {

// What the test thread may change while the sim runs.
class SharedSettings {
 public:
  explicit SharedSettings(const SimConfig& config);
  ~SharedSettings();

  void SetFaults(const Faults& faults);
  Faults GetFaults() const;
  void SetAnswers(const Answers& answers);
  Answers GetAnswers() const;
  void Inject(std::string bytes);
  std::deque<std::string> TakeInjections();

  void RequestStop();
  bool StopRequested() const { return stop_; }
  const std::atomic<bool>& StopFlag() const { return stop_; }
  // Readable after any change above; Drain() clears it.
  int WakeFd() const { return wake_.Get(); }
  void Drain();

 private:
  void Wake();

  mutable std::mutex mutex_;
  Faults faults_;
  Answers answers_;
  std::deque<std::string> injections_;
  std::atomic<bool> stop_{false};
  UniqueFd wake_;
};

class SimLoop {
 public:
  SimLoop(Link& link, Recorder& recorder, SharedSettings& settings, const SimConfig& config);
  void Run();

 private:
  using Clock = std::chrono::steady_clock;
  enum class Reading { kOn, kHeld, kNever, kGone };

  void ServiceControl();
  void ReadData(size_t limit);
  void Process(std::string_view bytes, const std::optional<LineSettings>& line);
  void ProcessCommandByte(uint8_t byte, const std::optional<LineSettings>& line);
  void OnCommand(Command command, uint8_t speed_code, const std::optional<LineSettings>& line);
  void Answer(Query query, const std::optional<LineSettings>& line);
  void BeginImage(std::string_view first_bytes, const std::optional<LineSettings>& line);
  size_t BytesToNextThreshold() const;
  // Plays the image faults that are due.
  void RunThresholds();
  void EndImage(ImageEnd reason);
  void SessionEnded();
  void CheckIdle(Clock::time_point now);
  void ResumeIfFaultCleared();
  void ReleaseHold();
  // Sends the chatter when it is due; true when it did.
  bool Chatter(Clock::time_point now);
  void UpdatePacing(const std::optional<LineSettings>& line, Clock::time_point now);
  // Waits; false when a stop was requested meanwhile.
  bool Pause(int ms);
  void Send(std::string_view bytes);
  void Emit(EventKind kind, const std::optional<LineSettings>& line = std::nullopt);

  Link& link_;
  Recorder& recorder_;
  SharedSettings& settings_;
  const SimConfig& config_;
  Faults faults_;  // snapshot taken before each decision

  CommandParser parser_;
  bool in_image_ = false;
  uint64_t image_length_ = 0;
  uint64_t next_xoff_at_ = 0;
  bool hung_up_fired_ = false;
  int session_ = 0;
  bool host_has_closed_ = false;
  Clock::time_point last_data_ = Clock::now();
  bool speed_check_pending_ = false;
  Reading reading_ = Reading::kOn;
  Clock::time_point hold_until_{};
  Clock::time_point next_chatter_{};
  enum class StopReason { kNone, kXoffForever, kStopReading } stop_reason_ = StopReason::kNone;
  std::string backlog_;
  std::optional<LineSettings> backlog_line_;
  Pacer pacer_;
};

}  // namespace sim
