/*
 * Runs the sim's thread. Each pass of Run takes a fresh fault snapshot, sends injected bytes and
 * handles holds and any backlog. It then polls the wake fd, the control fd and, when reading is on
 * and pacing allows, the data fd. Process feeds the command parser one byte at a time until an
 * image starts. After that it takes image bytes in runs that end at the next fault threshold, so
 * RunThresholds fires at the exact byte count. Reading is on, held by a timed XOFF, never (until
 * the fault is cleared) or gone. Bytes that arrive while reading is not on wait in backlog_.
 */
#include "sim_loop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace sim {
namespace {

constexpr size_t kReadSize = 65536;
// Caps every poll wait; MsUntil also clamps to this value.
constexpr int kLongestPollMs = 1000;
// XOFF and XON are the ASCII flow-control bytes DC3 and DC1.
constexpr char kXoff = 0x13;
constexpr char kXon = 0x11;
constexpr std::string_view kChatter = "BUSY\r\n";

// Rounds up so a poll does not wake just before the deadline, then clamps to 0..1000; e.g. 1.2 ms
// left gives 2, and a past deadline gives 0.
int MsUntil(std::chrono::steady_clock::time_point when, std::chrono::steady_clock::time_point now) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
  return int(std::clamp<long long>(ms, 0, kLongestPollMs));
}

// Zero-timeout check; a negative fd, as after a hang-up, counts as not readable.
bool Readable(int fd) {
  if (fd < 0) return false;
  pollfd pfd{fd, POLLIN, 0};
  return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN);
}

}  // namespace

SimLoop::SimLoop(Link& link, Recorder& recorder, SharedSettings& settings, const SimConfig& config)
    : link_(link), recorder_(recorder), settings_(settings), config_(config) {}

void SimLoop::Run() {
  while (!settings_.StopRequested()) {
    faults_ = settings_.GetFaults();
    for (const std::string& bytes : settings_.TakeInjections()) Send(bytes);
    ResumeIfFaultCleared();
    auto now = Clock::now();
    if (reading_ == Reading::kHeld && now >= hold_until_) ReleaseHold();
    // The backlog from a stop is processed before any new read, so byte order is kept; continue
    // restarts the pass because processing may stop reading again.
    if (reading_ == Reading::kOn && !backlog_.empty()) {
      std::string bytes;
      bytes.swap(backlog_);
      Process(bytes, backlog_line_);
      continue;
    }

    if (Chatter(now)) continue;

    std::optional<LineSettings> line = link_.Line();
    UpdatePacing(line, now);
    // Bytes the pacer lets through now; zero keeps the data fd out of the poll.
    size_t allowance = pacer_.Allowance(now);

    int timeout = kLongestPollMs;
    if (reading_ == Reading::kHeld) timeout = std::min(timeout, MsUntil(hold_until_, now));
    if (faults_.chatter_every_ms > 0) timeout = std::min(timeout, MsUntil(next_chatter_, now));
    bool want_data = reading_ == Reading::kOn && link_.DataFd() >= 0;
    // When paced out, the poll waits for the next slice instead of for data.
    if (want_data && allowance == 0) {
      want_data = false;
      timeout = std::min(timeout, int(pacer_.UntilNextSlice(now).count()));
    }
    // While an image or a half-read command is open, the poll wakes in time to see the idle gap;
    // closed_settle_ms replaces idle_gap_ms once the host has closed.
    if (reading_ == Reading::kOn && (in_image_ || parser_.HasPending())) {
      int gap = host_has_closed_ ? config_.closed_settle_ms : config_.idle_gap_ms;
      timeout = std::min(timeout, MsUntil(last_data_ + std::chrono::milliseconds(gap), now));
    }

    pollfd fds[3];
    nfds_t count = 0;
    // The wake fd is always slot 0; the control and data slots are added only when used, and their
    // indices are remembered.
    fds[count++] = {settings_.WakeFd(), POLLIN, 0};
    int control_at = -1;
    if (link_.ControlFd() >= 0) {
      control_at = int(count);
      fds[count++] = {link_.ControlFd(), POLLIN, 0};
    }
    int data_at = -1;
    if (want_data) {
      data_at = int(count);
      fds[count++] = {link_.DataFd(), POLLIN, 0};
    }
    int ready = ::poll(fds, count, timeout);
    // An interrupted poll just repeats the pass; any other poll error ends the loop.
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      if (fds[0].revents) settings_.Drain();
      faults_ = settings_.GetFaults();  // changed while we waited: they count for these bytes
      if (control_at >= 0 && fds[control_at].revents) ServiceControl();
      // The fd is compared again because servicing the control side may have changed the data fd.
      if (data_at >= 0 && fds[data_at].revents && link_.DataFd() == fds[data_at].fd) {
        ReadData(std::min(kReadSize, allowance));
      }
    }
    // Runs after every pass, timeout or not, so an open image ends once the line has been quiet
    // for the gap.
    CheckIdle(Clock::now());
  }
  // An image still open when the loop ends is recorded as stopped.
  if (in_image_) EndImage(ImageEnd::kStopped);
}

void SimLoop::ServiceControl() {
  Link::Change change = link_.OnControlReady();
  if (change.opened > 0 && (host_has_closed_ || change.closed > 0)) {
    // A new job begins: whatever the last one wrote before closing is the rest of its image,
    // and a command it began but never finished was image too (a one-byte file, say).
    char buffer[kReadSize];
    // Reads what is already queued on the data line into the old image before the new job starts,
    // stopping at the first read that returns no data.
    while (reading_ == Reading::kOn && in_image_) {
      Link::ReadResult result = link_.Read(buffer, sizeof buffer);
      if (result.status != Link::ReadStatus::kData) break;
      Process(std::string_view(buffer, result.size), link_.Line());
    }
    if (!in_image_ && parser_.HasPending()) BeginImage(parser_.TakePending(), link_.Line());
    if (in_image_) EndImage(ImageEnd::kHostClosed);
  }
  // Closes are recorded before opens, so a close followed by a reopen reads in order.
  for (int i = 0; i < change.closed; ++i) Emit(EventKind::kHostClosed);
  for (int i = 0; i < change.opened; ++i) {
    ++session_;
    Emit(EventKind::kHostOpened);
  }
  if (change.opened > 0) host_has_closed_ = false;
  // Set only when the link reports that no host is left after the close.
  if (change.closed > 0 && !link_.HostPresent()) host_has_closed_ = true;
}

void SimLoop::ReadData(size_t limit) {
  char buffer[kReadSize];
  Link::ReadResult result = link_.Read(buffer, std::min(limit, sizeof buffer));
  // End of stream ends the session and any open image; there are no bytes to process.
  if (result.status == Link::ReadStatus::kClosed) {
    SessionEnded();
    return;
  }
  if (result.status != Link::ReadStatus::kData) return;
  // Only real data moves last_data_, and the idle gap is measured from it.
  last_data_ = Clock::now();
  pacer_.Consume(result.size);
  Process(std::string_view(buffer, result.size), link_.Line());
}

void SimLoop::Process(std::string_view bytes, const std::optional<LineSettings>& line) {
  while (!bytes.empty()) {
    if (link_.DataFd() < 0) return;  // hung up: the rest never arrived
    // If a threshold stopped reading partway through a chunk, the rest is kept with its line
    // settings for Run to replay later; assign replaces any earlier backlog.
    if (reading_ != Reading::kOn) {
      backlog_.assign(bytes);
      backlog_line_ = line;
      return;
    }
    // The first byte after a speed change settles the check, recording the line's current baud as
    // the speed the host came back at.
    if (speed_check_pending_) {
      speed_check_pending_ = false;
      if (line) recorder_.MarkSpeedChecked(line->baud, line);
    }
    // Command bytes go one at a time, because any byte may start an image and change how the rest
    // of the chunk is taken.
    if (!in_image_) {
      recorder_.AddReceived(bytes.substr(0, 1), line, session_);
      uint8_t byte = static_cast<uint8_t>(bytes.front());
      bytes.remove_prefix(1);
      ProcessCommandByte(byte, line);
      continue;
    }
    // Takes bytes only up to the next threshold; e.g. at image length 100 with hangup_after 150
    // and a 4096-byte chunk, 50 bytes are taken, RunThresholds hangs up, and the next turn finds
    // the data fd gone.
    size_t take = size_t(std::min<uint64_t>(bytes.size(), BytesToNextThreshold()));
    std::string_view part = bytes.substr(0, take);
    recorder_.AddReceived(part, line, session_);
    recorder_.AppendImage(part);
    image_length_ += take;
    bytes.remove_prefix(take);
    RunThresholds();
  }
}

void SimLoop::ProcessCommandByte(uint8_t byte, const std::optional<LineSettings>& line) {
  // The parser returns a complete command, the bytes that begin an image, or nothing yet.
  CommandParser::Step step = parser_.Feed(byte);
  if (step.command) {
    OnCommand(*step.command, step.speed_code, line);
  } else if (!step.image_start.empty()) {
    BeginImage(step.image_start, line);
  }
}

void SimLoop::OnCommand(Command command, uint8_t speed_code, const std::optional<LineSettings>& line) {
  switch (command) {
    case Command::kBootLoaderRevQuery: Answer(Query::kBootLoaderRev, line); break;
    case Command::kFlashIdQuery: Answer(Query::kFlashId, line); break;
    case Command::kFirmwareRevQuery: Answer(Query::kFirmwareRev, line); break;
    case Command::kRevisionQuery: Answer(Query::kRevision, line); break;
    case Command::kSpeedChange: {
      Event event;
      event.kind = EventKind::kSpeedChange;
      event.line = line;
      event.speed_code = speed_code;
      event.baud = BaudForSpeedCode(speed_code);
      recorder_.AddEvent(event);
      // Only a pty has a speed to check. The next byte tells: the settings are read after
      // the bytes arrived, so they are at least as new as the host's reopening.
      speed_check_pending_ = line.has_value() && event.baud != 0;
      break;
    }
    case Command::kReset: Emit(EventKind::kReset, line); break;
  }
}

void SimLoop::Answer(Query query, const std::optional<LineSettings>& line) {
  Event asked;
  asked.kind = EventKind::kQuery;
  asked.line = line;
  asked.query = query;
  recorder_.AddEvent(asked);

  auto found = faults_.answer.find(query);
  // A per-query fault wins over the fault set for all answers.
  const AnswerFault& fault = found != faults_.answer.end() ? found->second : faults_.all_answers;
  // A silent or unanswered query is still recorded, but nothing is sent and no answer event is
  // recorded.
  if (faults_.silent || fault.unanswered) return;

  Answers answers = settings_.GetAnswers();
  std::string bytes;
  switch (query) {
    case Query::kBootLoaderRev: bytes = answers.boot_loader_rev; break;
    case Query::kFlashId: bytes = answers.flash_id; break;
    case Query::kFirmwareRev: bytes = answers.firmware_rev; break;
    case Query::kRevision: bytes = RevisionAnswerBytes(answers); break;
  }
  // E.g. a 12-byte answer with truncate_to 5 sends its first 5 bytes; a limit at or above the size
  // changes nothing.
  if (fault.truncate_to && *fault.truncate_to < bytes.size()) bytes.resize(*fault.truncate_to);
  // A stop during the delay drops both the answer and its event.
  if (fault.delay_ms > 0 && !Pause(fault.delay_ms)) return;
  // Splits only strictly inside the answer; e.g. split_at 3 on 8 bytes sends 3, waits
  // split_pause_ms, then sends 5; a split at 0 or at the end sends everything at once.
  if (fault.split_at > 0 && fault.split_at < bytes.size()) {
    Send(std::string_view(bytes).substr(0, fault.split_at));
    if (!Pause(fault.split_pause_ms)) return;
    Send(std::string_view(bytes).substr(fault.split_at));
  } else {
    Send(bytes);
  }
  Event answered;
  answered.kind = EventKind::kAnswered;
  answered.query = query;
  answered.bytes = bytes;
  recorder_.AddEvent(answered);
}

void SimLoop::BeginImage(std::string_view first_bytes, const std::optional<LineSettings>& line) {
  in_image_ = true;
  image_length_ = 0;
  next_xoff_at_ = 0;
  recorder_.StartImage(line);
  recorder_.AppendImage(first_bytes);
  // The parser's pending bytes count as image bytes, so thresholds count from them too, and they
  // may cross one at once.
  image_length_ = first_bytes.size();
  RunThresholds();
}

size_t SimLoop::BytesToNextThreshold() const {
  // The maximum means no threshold is ahead, so Process takes the whole chunk.
  uint64_t next = std::numeric_limits<uint64_t>::max();
  auto consider = [&](std::optional<uint64_t> at) {
    // Only thresholds still ahead count; one already reached is ignored.
    if (at && *at > image_length_) next = std::min(next, *at - image_length_);
  };
  consider(faults_.hangup_after);
  consider(faults_.close_after);
  if (stop_reason_ == StopReason::kNone) {
    consider(faults_.xoff_forever_after);
    consider(faults_.stop_reading_after);
  }
  if (faults_.xoff_every > 0) {
    // The stored XOFF mark if it is still ahead, else the next multiple; e.g. xoff_every 1000 at
    // length 2500 gives 3000, a distance of 500.
    consider(next_xoff_at_ > image_length_ ? next_xoff_at_
                                           : (image_length_ / faults_.xoff_every + 1) * faults_.xoff_every);
  }
  return size_t(std::min<uint64_t>(next, std::numeric_limits<size_t>::max()));
}

void SimLoop::RunThresholds() {
  // Hang-up and close are checked first and replace every other fault; hangup_after wins when both
  // are due.
  const bool hangUp = faults_.hangup_after && image_length_ >= *faults_.hangup_after;
  const bool close = faults_.close_after && image_length_ >= *faults_.close_after;
  if (hangUp || close) {
    // Emitted before EndImage resets the length, so the event still carries the image byte count.
    Emit(EventKind::kHungUp);
    if (hangUp) link_.HangUp();
    else link_.CloseInOrder();
    EndImage(ImageEnd::kHangUp);
    // A pty is gone for good after a hang-up; TCP goes on accepting the next job.
    bool listening = link_.ControlFd() >= 0;
    reading_ = listening ? Reading::kOn : Reading::kGone;
    stop_reason_ = StopReason::kNone;
    speed_check_pending_ = false;
    // Held bytes and a pending speed check belong to the job that just ended.
    backlog_.clear();
    return;
  }
  if (stop_reason_ == StopReason::kNone && faults_.xoff_forever_after &&
      image_length_ >= *faults_.xoff_forever_after) {
    // XOFF with no timer: reading stays off until ResumeIfFaultCleared sees the fault removed.
    Send(std::string(1, kXoff));
    Emit(EventKind::kXoffSent);
    reading_ = Reading::kNever;
    stop_reason_ = StopReason::kXoffForever;
    return;
  }
  if (stop_reason_ == StopReason::kNone && faults_.stop_reading_after &&
      image_length_ >= *faults_.stop_reading_after) {
    // Sends nothing; the sim simply leaves the host's bytes unread.
    Emit(EventKind::kStoppedReading);
    reading_ = Reading::kNever;
    stop_reason_ = StopReason::kStopReading;
    return;
  }
  if (faults_.xoff_every > 0 && image_length_ > 0) {
    // The mark is recomputed when it is unset or more than one period ahead, e.g. after xoff_every
    // shrank; length 2500 with xoff_every 1000 gives 2000, which is due at once.
    if (next_xoff_at_ == 0 || next_xoff_at_ > image_length_ + faults_.xoff_every) {
      next_xoff_at_ = (image_length_ / faults_.xoff_every) * faults_.xoff_every;
      if (next_xoff_at_ == 0) next_xoff_at_ = faults_.xoff_every;
    }
    if (image_length_ >= next_xoff_at_) {
      next_xoff_at_ += faults_.xoff_every;
      Send(std::string(1, kXoff));
      Emit(EventKind::kXoffSent);
      reading_ = Reading::kHeld;
      // Run sends XON and turns reading back on once this time has passed.
      hold_until_ = Clock::now() + std::chrono::milliseconds(faults_.xoff_hold_ms);
      return;
    }
  }
}

void SimLoop::EndImage(ImageEnd reason) {
  in_image_ = false;
  image_length_ = 0;
  next_xoff_at_ = 0;
  recorder_.EndImage(reason);
}

void SimLoop::SessionEnded() {
  // Same handling as a close seen on the control side: a partial command becomes the image,
  // without line settings.
  if (!in_image_ && parser_.HasPending()) BeginImage(parser_.TakePending(), std::nullopt);
  if (in_image_) EndImage(ImageEnd::kHostClosed);
  Emit(EventKind::kHostClosed);
  // The next connection is the next job: it starts with the line reading again.
  reading_ = Reading::kOn;
  stop_reason_ = StopReason::kNone;
  backlog_.clear();
  speed_check_pending_ = false;
}

void SimLoop::CheckIdle(Clock::time_point now) {
  if (reading_ != Reading::kOn || !(in_image_ || parser_.HasPending())) return;
  int gap = host_has_closed_ ? config_.closed_settle_ms : config_.idle_gap_ms;
  if (now - last_data_ < std::chrono::milliseconds(gap)) return;
  if (Readable(link_.DataFd())) {
    // Bytes are waiting (pacing holds them back): the line is not idle.
    last_data_ = now;
    return;
  }
  // After a long enough quiet, a half-read command becomes an image of its own bytes and ends with
  // the rest.
  if (!in_image_) BeginImage(parser_.TakePending(), link_.Line());
  if (in_image_) EndImage(host_has_closed_ ? ImageEnd::kHostClosed : ImageEnd::kIdleGap);
}

void SimLoop::ResumeIfFaultCleared() {
  if (reading_ != Reading::kNever) return;
  // Resumes only when the fault that stopped reading is gone from the snapshot; a changed value
  // for that fault keeps reading stopped.
  bool cleared = (stop_reason_ == StopReason::kXoffForever && !faults_.xoff_forever_after) ||
                 (stop_reason_ == StopReason::kStopReading && !faults_.stop_reading_after);
  if (!cleared) return;
  if (stop_reason_ == StopReason::kXoffForever) {
    // Only the XOFF stop needs an XON to undo it.
    Send(std::string(1, kXon));
    Emit(EventKind::kXonSent);
  }
  stop_reason_ = StopReason::kNone;
  reading_ = Reading::kOn;
  // The idle gap counts from the resume, not from the last byte before the stop.
  last_data_ = Clock::now();
}

bool SimLoop::Chatter(Clock::time_point now) {
  if (faults_.chatter_every_ms <= 0 || now < next_chatter_) return false;
  // The next time is set even when this chatter is skipped, so a skipped chatter is not retried on
  // the next pass.
  next_chatter_ = now + std::chrono::milliseconds(faults_.chatter_every_ms);
  // Never while an image comes in, and never so much that the sim itself blocks on a host
  // that does not read.
  if (in_image_ || reading_ != Reading::kOn || !link_.Writable()) return false;
  Send(kChatter);
  return true;
}

void SimLoop::ReleaseHold() {
  Send(std::string(1, kXon));
  Emit(EventKind::kXonSent);
  reading_ = Reading::kOn;
  last_data_ = Clock::now();
}

void SimLoop::UpdatePacing(const std::optional<LineSettings>& line, Clock::time_point now) {
  double rate = 0;
  // An explicit byte rate wins; otherwise pacing follows the line speed, e.g. 9600 baud at 10 bits
  // per byte gives 960 bytes a second; a rate of 0 is set otherwise.
  if (faults_.pace_bytes_per_second) {
    rate = *faults_.pace_bytes_per_second;
  } else if (faults_.pace && line && line->baud > 0) {
    rate = double(line->baud) / BitsPerByte(*line);
  }
  pacer_.SetRate(rate, now);
}

bool SimLoop::Pause(int ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (!settings_.StopRequested()) {
    auto now = Clock::now();
    if (now >= deadline) return true;
    pollfd pfd{settings_.WakeFd(), POLLIN, 0};
    // A wake only drains the fd and keeps waiting, so a settings change does not shorten the
    // pause; only a stop ends it early.
    if (::poll(&pfd, 1, MsUntil(deadline, now)) > 0) settings_.Drain();
  }
  return false;
}

void SimLoop::Send(std::string_view bytes) { link_.Write(bytes, settings_.StopFlag()); }

void SimLoop::Emit(EventKind kind, const std::optional<LineSettings>& line) {
  Event event;
  event.kind = kind;
  event.line = line;
  event.image_length = image_length_;
  recorder_.AddEvent(event);
}

}  // namespace sim
