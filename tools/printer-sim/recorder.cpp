/*
 * Keeps what the sim saw under one mutex: raw bytes as chunks, events with the counters they
 * drive, and the image in progress with its running SHA-256. The sim's thread feeds it, readers
 * get copies, and each change notifies changed_ so that WaitUntil re-checks its predicate. Publish
 * calls the observer after the lock is released. Kept bytes are capped by keep_bytes, with
 * separate budgets for chunks and for images, each running from construction or the last Clear.
 * Lengths and digests count every byte.
 */
#include "recorder.h"

namespace sim {

Recorder::Recorder(size_t keep_bytes) : keep_bytes_(keep_bytes) {}

void Recorder::SetObserver(std::function<void(const Event&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

int64_t Recorder::NowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_)
      .count();
}

void Recorder::AddReceived(std::string_view bytes, const std::optional<LineSettings>& line, int session) {
  if (bytes.empty()) return;
  std::lock_guard lock(mutex_);
  report_.bytes_received += bytes.size();
  // A new chunk begins when the session or the line settings change, so bytes after a switch from
  // 19200 to 115200 land in a chunk of their own.
  if (chunks_.empty() || chunks_.back().session != session || chunks_.back().line != line) {
    Chunk chunk;
    chunk.session = session;
    chunk.line = line;
    chunk.at_ms = NowMs();
    chunks_.push_back(std::move(chunk));
  }
  Chunk& chunk = chunks_.back();
  chunk.length += bytes.size();
  // With keep_bytes 10 and 8 already kept, 5 new bytes keep only 2 while length grows by 5; after
  // that nothing more is kept until Clear.
  size_t keep = std::min(bytes.size(), keep_bytes_ - chunk_bytes_kept_);
  chunk.bytes.append(bytes.substr(0, keep));
  chunk_bytes_kept_ += keep;
  changed_.notify_all();
}

void Recorder::Count(const Event& event) {
  switch (event.kind) {
    case EventKind::kHostOpened: ++report_.sessions; break;
    case EventKind::kQuery:
      // A kQuery event must carry its query.
      switch (*event.query) {
        case Query::kBootLoaderRev: ++report_.boot_loader_rev_queries; break;
        case Query::kFlashId: ++report_.flash_id_queries; break;
        case Query::kFirmwareRev: ++report_.firmware_rev_queries; break;
        case Query::kRevision: ++report_.revision_queries; break;
      }
      break;
    case EventKind::kReset: ++report_.resets; break;
    // Recorded as not checked; MarkSpeedChecked later fills in the last entry.
    case EventKind::kSpeedChange: {
      SpeedSwitch change;
      change.code = event.speed_code;
      change.requested_baud = event.baud;
      report_.speed_switches.push_back(change);
      break;
    }
    case EventKind::kXoffSent: ++report_.xoff_bursts; break;
    case EventKind::kStoppedReading: report_.stopped_reading = true; break;
    case EventKind::kHungUp: report_.hung_up = true; break;
    default: break;
  }
}

void Recorder::Publish(std::unique_lock<std::mutex>& lock, const Event& event) {
  // The observer is copied under the lock and called after unlocking, so it may call back into the
  // recorder without deadlock.
  auto observer = observer_;
  changed_.notify_all();
  lock.unlock();
  if (observer) observer(event);
}

void Recorder::AddEvent(Event event) {
  std::unique_lock lock(mutex_);
  event.at_ms = NowMs();
  Count(event);
  events_.push_back(event);
  Publish(lock, event);
}

void Recorder::MarkSpeedChecked(uint32_t seen_baud, const std::optional<LineSettings>& line) {
  std::unique_lock lock(mutex_);
  // With no speed change recorded there is nothing to check, and no event is added.
  if (report_.speed_switches.empty()) return;
  SpeedSwitch& change = report_.speed_switches.back();
  change.checked = true;
  change.seen_baud = seen_baud;
  change.honoured = seen_baud == change.requested_baud;
  Event event;
  event.kind = EventKind::kSpeedChecked;
  event.at_ms = NowMs();
  event.line = line;
  event.baud = seen_baud;
  event.honoured = change.honoured;
  events_.push_back(event);
  Publish(lock, event);
}

void Recorder::StartImage(const std::optional<LineSettings>& line) {
  std::unique_lock lock(mutex_);
  image_sha_ = Sha256();
  current_image_bytes_.clear();
  // image_bytes_kept_ is not reset here, so the kept-bytes budget spans every image since the last
  // Clear.
  current_image_ = ImageRecord();
  current_image_.line = line;
  current_image_.started_ms = NowMs();
  report_.image_in_progress = true;
  report_.image_bytes_so_far = 0;
  Event event;
  event.kind = EventKind::kImageStarted;
  event.at_ms = current_image_.started_ms;
  event.line = line;
  events_.push_back(event);
  Publish(lock, event);
}

void Recorder::AppendImage(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  image_sha_.Update(bytes);
  current_image_.length += bytes.size();
  report_.image_bytes_so_far = current_image_.length;
  size_t keep = std::min(bytes.size(), keep_bytes_ - image_bytes_kept_);
  current_image_bytes_.append(bytes.substr(0, keep));
  image_bytes_kept_ += keep;
  changed_.notify_all();
}

void Recorder::EndImage(ImageEnd reason) {
  std::unique_lock lock(mutex_);
  // Ending when no image is open does nothing, so repeated ends are harmless.
  if (!report_.image_in_progress) return;
  current_image_.sha256_hex = image_sha_.FinishHex();
  current_image_.ended_by = reason;
  current_image_.ended_ms = NowMs();
  report_.images.push_back(current_image_);
  report_.image_in_progress = false;
  report_.image_bytes_so_far = 0;
  // image_bytes_ and report_.images grow together, so an image's index names its kept bytes in
  // both.
  image_bytes_.push_back(std::move(current_image_bytes_));
  current_image_bytes_.clear();
  Event event;
  event.kind = EventKind::kImageEnded;
  event.at_ms = current_image_.ended_ms;
  event.line = current_image_.line;
  event.image_length = current_image_.length;
  event.image_end = reason;
  event.text = current_image_.sha256_hex;
  events_.push_back(event);
  Publish(lock, event);
}

std::string Recorder::Received() const {
  std::lock_guard lock(mutex_);
  std::string all;
  for (const Chunk& chunk : chunks_) all += chunk.bytes;
  return all;
}

std::vector<Chunk> Recorder::Chunks() const {
  std::lock_guard lock(mutex_);
  return chunks_;
}

std::vector<Event> Recorder::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

SimReport Recorder::Report() const {
  std::lock_guard lock(mutex_);
  return report_;
}

std::string Recorder::ImageBytes(std::optional<size_t> index) const {
  std::lock_guard lock(mutex_);
  if (image_bytes_.empty()) return {};
  // Defaults to the last image; an index past the end gives an empty string.
  size_t at = index.value_or(image_bytes_.size() - 1);
  return at < image_bytes_.size() ? image_bytes_[at] : std::string();
}

void Recorder::Clear() {
  std::lock_guard lock(mutex_);
  // An image still arriving survives the clear: its flag and byte count are kept, and the image
  // budget restarts at the bytes already held for it.
  bool in_progress = report_.image_in_progress;
  uint64_t so_far = report_.image_bytes_so_far;
  chunks_.clear();
  chunk_bytes_kept_ = 0;
  events_.clear();
  report_ = SimReport();
  report_.image_in_progress = in_progress;
  report_.image_bytes_so_far = so_far;
  image_bytes_.clear();
  image_bytes_kept_ = current_image_bytes_.size();
}

bool Recorder::WaitUntil(const std::function<bool(const SimReport&)>& predicate,
                         std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate is tested first and after each wakeup; on timeout the result is its final value.
  return changed_.wait_for(lock, timeout, [&] { return predicate(report_); });
}

}  // namespace sim
