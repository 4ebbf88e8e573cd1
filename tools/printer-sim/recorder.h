#pragma once
// Everything the sim saw and did, kept under one lock: written by the sim's thread, read
// by anybody.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "printer_sim.h"
#include "sha256.h"

namespace sim {

class Recorder {
 public:
  explicit Recorder(size_t keep_bytes);

  void SetObserver(std::function<void(const Event&)> observer);
  int64_t NowMs() const;

  // Writer side (the sim's thread).
  void AddReceived(std::string_view bytes, const std::optional<LineSettings>& line, int session);
  void AddEvent(Event event);
  void StartImage(const std::optional<LineSettings>& line);
  void AppendImage(std::string_view bytes);
  void EndImage(ImageEnd reason);
  void MarkSpeedChecked(uint32_t seen_baud, const std::optional<LineSettings>& line);

  // Reader side.
  std::string Received() const;
  std::vector<Chunk> Chunks() const;
  std::vector<Event> Events() const;
  SimReport Report() const;
  std::string ImageBytes(std::optional<size_t> index) const;
  void Clear();
  bool WaitUntil(const std::function<bool(const SimReport&)>& predicate,
                 std::chrono::milliseconds timeout);

 private:
  // Updates the report for an event; called with the lock held.
  void Count(const Event& event);
  void Publish(std::unique_lock<std::mutex>& lock, const Event& event);

  const size_t keep_bytes_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::function<void(const Event&)> observer_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Chunk> chunks_;
  size_t chunk_bytes_kept_ = 0;
  std::vector<Event> events_;
  SimReport report_;
  std::vector<std::string> image_bytes_;
  size_t image_bytes_kept_ = 0;
  Sha256 image_sha_;
  std::string current_image_bytes_;
  ImageRecord current_image_;
};

}  // namespace sim
