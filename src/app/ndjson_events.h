#pragma once
// The machine-readable event stream: one JSON object per line, written whole and at once.
// Every object starts {"v":1,"event":"<name>","t_ms":<ms since the stream began>}; the
// README lists the events and their fields.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/ndjson_events_queue.h"
#include "app/run_summary.h"
#include "protocol/run_events.h"

inline constexpr int kEventSchemaVersion = 1;

class NdjsonEvents : public RunEvents {
 public:
  using LineWriter = std::function<void(const std::string& line, EventLineKind kind)>;
  // `writeLine` gets each line with its newline; it must write it whole, unbuffered.
  explicit NdjsonEvents(std::function<void(const std::string&)> writeLine);
  // The same, telling the writer what each line is (which it may drop for a slow reader).
  explicit NdjsonEvents(LineWriter writeLine);
  // Writes to descriptor `fd` through an EventLineQueue: never waits for the reader; the last
  // lines wait for it, bounded, when the stream ends (at destruction).
  static std::unique_ptr<NdjsonEvents> ForDescriptor(int fd);

  void Start(const RunStart& start);
  void Result(const RunSummary& summary);
  // `exitCodes`: "posix" or "classic", the table the status comes from.
  void Exit(int status, const char* exitCodes);

  void Status(const Text& text) override;
  void Message(const Text& text, bool boxShown) override;
  void Question(const Text& text, bool yes, const char* answeredBy) override;
  void Info(const Text& bootLoaderRev, const Text& firmwareRev, const Text& flashId) override;
  void Progress(uint64_t taken, uint64_t total) override;
  void SpeedSwitch(uint32_t fromBaud, uint32_t toBaud, bool ok) override;
  void Verify(const Text& expected, const Text& found, bool matched) override;

 private:
  // Writes {"v","event","t_ms"} followed by the members of `fields`. Any event but progress
  // and status first sends a progress count that thinning held back: the last count of a
  // transfer always goes out, before what follows the transfer.
  void Emit(const char* name, const nlohmann::ordered_json& fields, EventLineKind kind = EventLineKind::Other);
  void EmitProgress(uint64_t taken, uint64_t total, uint32_t tick);

  std::unique_ptr<EventLineQueue> queue_;  // ForDescriptor's; destroyed last
  LineWriter writeLine_;
  uint32_t startTick_;
  Text lastStatus_;
  bool anyStatus_ = false;
  // Progress of the transfer in flight: when it began and when an event went out last.
  bool progressStarted_ = false;
  bool progressEmitted_ = false;
  uint32_t progressStartTick_ = 0;
  uint32_t lastProgressTick_ = 0;
  uint64_t lastSeenTaken_ = 0;
  uint64_t lastEmittedTaken_ = 0;
  struct HeldProgress {
    uint64_t taken;
    uint64_t total;
    uint32_t tick;
  };
  std::optional<HeldProgress> held_;
};

// The stream's line writer for a descriptor; a descriptor that fails is given up silently
// after one diagnostic line (the run itself goes on).
std::function<void(const std::string&)> DescriptorLineWriter(int fd);
