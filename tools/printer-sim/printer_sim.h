#pragma once
// A simulated printer waiting in Download Mode, for tests and for people.
//
// It plays the printer's side of the wire: it answers the boot loader's queries, follows the
// speed-change command (and checks that the host really reopened the line at that speed),
// recognises the reset sequence, swallows the firmware image (length and SHA-256, and the
// bytes up to a limit) and answers the revision query in 16-bit little-endian characters.
//
// Commands it knows (hex):
//   00 02 42        boot-loader revision query   -> Answers::boot_loader_rev
//   02 45           flash identifier query       -> Answers::flash_id
//   02 4B           firmware revision query      -> Answers::firmware_rev
//   02 48 nn        speed change, no answer      (26 38400, 39 57600, 73 115200, E6 230400, 2E 460800)
//   05 15           revision query               -> RevisionAnswerBytes(answers), UTF-16LE
//   1B 79 02 1B 79 08 1B 7E 7E 01 1B 7E 78 FF    reset sequence, no answer
// Any byte that does not start one of these (and a started command that does not complete)
// begins the image; from then on everything is image until
//   - TCP: the connection ends;
//   - pty: the host has closed the slave (seen through inotify) and no byte came for
//     SimConfig::closed_settle_ms, or the host opens the slave again (what it wrote before
//     closing still counts);
//   - either: no byte came for SimConfig::idle_gap_ms.
// Then the sim is back in command state, ready for the next job.
//
// Transports:
//   StartPty(): a pseudo-terminal. The sim holds the master and an fd of its own on the
//     slave, so the host may close and reopen the slave path as often as it likes; the
//     slave keeps its last settings across reopenings. The slave starts raw at
//     19200 8N2. With a data folder and a COM number the sim also makes the symlink
//     <dataFolder>/Quillmor/dosdevices/com<N> -> slave path (and removes it on Stop()).
//   StartTcp(): listens on 127.0.0.1, port picked by the kernel; serves one connection
//     after another.
//
// Threading: the sim runs on its own thread from Start*() to Stop(). Every public member is
// safe to call from any other thread. The observer runs on the sim's thread.
//
// Example:
//   sim::SimConfig config;
//   config.answers.boot_loader_rev = "1.96\r";
//   sim::PrinterSim printer(config);
//   std::string slave = printer.StartPty(programData, 3);   // or: uint16_t port = printer.StartTcp();
//   ... run the host against COM3 ...
//   ASSERT_TRUE(printer.WaitForImage(std::chrono::seconds(10)));
//   sim::SimReport report = printer.Report();
//   EXPECT_EQ(report.images.back().sha256_hex, Sha256Hex(fileBytes));
//   EXPECT_EQ(report.LastSpeedSwitchHonoured(), true);
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// ----- Line settings ---------------------------------------------------------------------

// The settings of the pty's slave as the host left them (read from the master with TCGETS2).
struct LineSettings {
  uint32_t baud = 19200;
  int data_bits = 8;   // 5..8
  char parity = 'N';   // 'N' none, 'O' odd, 'E' even, 'M' mark, 'S' space
  int stop_bits = 2;   // 1 or 2
  bool ixon = false;   // the host's output obeys XON/XOFF from us
  bool ixoff = false;  // the host sends XON/XOFF to us
  bool crtscts = false;
  bool operator==(const LineSettings&) const = default;
};

// Bits one byte takes on the line: start bit + data bits + parity bit (if any) + stop bits.
int BitsPerByte(const LineSettings& line);
// "19200 8N2", with " xon" / " xoff" / " rtscts" appended when set.
std::string Describe(const LineSettings& line);
// Baud rate of a speed-change byte (0x26 -> 38400, ...); 0 for a byte the loader does not know.
uint32_t BaudForSpeedCode(uint8_t code);

// ----- What the printer answers ----------------------------------------------------------

enum class Query { kBootLoaderRev, kFlashId, kFirmwareRev, kRevision };
const char* QueryName(Query query);  // "boot-loader revision query", ...

struct Answers {
  // Exact bytes sent back, terminator included.
  std::string boot_loader_rev = "2.05\r";
  std::string flash_id = "28F160\r";
  std::string firmware_rev = "2.17\r";
  // The revision reported by the revision query (05 15). The answer's text is
  // "REV:ABCD-" + revision + "\r\n" unless revision_text is set, which replaces it whole.
  std::string revision = "2.18";
  std::optional<std::string> revision_text;
  // Send that text one byte per character instead of UTF-16LE (a wrongly built printer).
  bool revision_as_8bit = false;
};

// The bytes the revision query is answered with.
std::string RevisionAnswerBytes(const Answers& answers);

// ----- Faults ----------------------------------------------------------------------------

// How one answer misbehaves.
struct AnswerFault {
  bool unanswered = false;                // send nothing
  int delay_ms = 0;                       // start the answer this late
  size_t split_at = 0;                    // > 0: send the first split_at bytes, pause, then the rest
  int split_pause_ms = 0;
  std::optional<size_t> truncate_to;      // send only the first n bytes, nothing after them
};

// Faults of the image thresholds below count image bytes from the start of each image;
// the sim stops consuming exactly at the threshold.
struct Faults {
  bool silent = false;                    // answer no query at all
  AnswerFault all_answers;                // applies to every query ...
  std::map<Query, AnswerFault> answer;    // ... unless the query has an entry here (replaces it whole)

  // XOFF bursts: every xoff_every image bytes send 0x13, read nothing for xoff_hold_ms,
  // then send 0x11 and go on.
  size_t xoff_every = 0;
  int xoff_hold_ms = 0;
  // After this many image bytes send 0x13 and never read again (no XON follows).
  std::optional<uint64_t> xoff_forever_after;
  // After this many image bytes stop reading entirely: the host's writes block once the
  // buffers are full.
  std::optional<uint64_t> stop_reading_after;
  // After this many image bytes hang up. TCP: the connection is reset (the sim goes on
  // accepting). Pty: the master is closed, the host's I/O fails with EIO and the pty is gone.
  std::optional<uint64_t> hangup_after;
  // After this many image bytes close the connection in order, as a printer's own close
  // does (TCP: FIN, then a reset for bytes that still arrive). Pty: as hangup_after.
  std::optional<uint64_t> close_after;
  // Send "BUSY\r\n" unasked every this many ms while no image is coming in, for ever (a
  // printer that chatters). Skipped while the host's side has no room for it.
  int chatter_every_ms = 0;

  // Consume bytes no faster than the line carries them: baud / BitsPerByte(slave settings).
  bool pace = false;
  // Pace at this rate instead (also on TCP, where there is no line).
  std::optional<double> pace_bytes_per_second;
};

// ----- Configuration ---------------------------------------------------------------------

struct SimConfig {
  Answers answers;
  Faults faults;
  // The image ends after this long without a byte (the sim cannot always tell that the
  // host closed the pty).
  int idle_gap_ms = 1500;
  // Once the host has closed the pty (seen through inotify), the image ends after this
  // long without a byte.
  int closed_settle_ms = 100;
  // Received bytes kept in memory (Chunks(), Received(), ImageBytes()); beyond this only
  // lengths and digests are kept.
  size_t keep_bytes = 64u << 20;
};

// ----- Records -----------------------------------------------------------------------------

// Consecutive received bytes that arrived with the same line settings in the same session.
struct Chunk {
  int session = 0;                        // host opens (pty) / connections (TCP), from 1; 0 before the first seen
  std::optional<LineSettings> line;       // none on TCP
  int64_t at_ms = 0;                      // first byte, ms since start
  uint64_t length = 0;                    // bytes received in this chunk
  std::string bytes;                      // the bytes kept (all of them unless keep_bytes ran out)
};

enum class ImageEnd { kIdleGap, kHostClosed, kHangUp, kStopped };
const char* ImageEndName(ImageEnd end);

struct ImageRecord {
  uint64_t length = 0;
  std::string sha256_hex;                 // lower case
  ImageEnd ended_by = ImageEnd::kIdleGap;
  std::optional<LineSettings> line;       // in force when the image started
  int64_t started_ms = 0;
  int64_t ended_ms = 0;
};

struct SpeedSwitch {
  uint8_t code = 0;
  uint32_t requested_baud = 0;            // 0: unknown code
  bool checked = false;                   // further bytes arrived over a pty after the command
  uint32_t seen_baud = 0;                 // the slave's speed when they arrived
  bool honoured = false;                  // checked and seen_baud == requested_baud
};

enum class EventKind {
  kHostOpened,       // pty slave opened by someone / TCP connection accepted
  kHostClosed,
  kQuery,            // query = which
  kAnswered,         // query, bytes = what was sent
  kSpeedChange,      // speed_code, baud
  kSpeedChecked,     // baud = seen, honoured
  kReset,
  kImageStarted,
  kImageEnded,       // image_length, image_end, text = sha256 hex
  kXoffSent,
  kXonSent,
  kStoppedReading,
  kHungUp,
};
const char* EventKindName(EventKind kind);

struct Event {
  EventKind kind = EventKind::kQuery;
  int64_t at_ms = 0;
  std::optional<LineSettings> line;       // in force when the bytes that caused it arrived (pty)
  std::optional<Query> query;
  uint8_t speed_code = 0;
  uint32_t baud = 0;
  bool honoured = false;
  uint64_t image_length = 0;
  std::optional<ImageEnd> image_end;
  std::string bytes;
  std::string text;
};

// One line for a person, e.g. "boot-loader revision query at 19200 8N2".
std::string Describe(const Event& event);

struct SimReport {
  std::vector<ImageRecord> images;        // completed images, oldest first
  bool image_in_progress = false;
  uint64_t image_bytes_so_far = 0;        // of the image in progress
  uint64_t bytes_received = 0;            // everything, commands included
  int boot_loader_rev_queries = 0;
  int flash_id_queries = 0;
  int firmware_rev_queries = 0;
  int revision_queries = 0;
  int resets = 0;
  std::vector<SpeedSwitch> speed_switches;
  int sessions = 0;                       // host opens / connections seen
  int xoff_bursts = 0;
  bool stopped_reading = false;
  bool hung_up = false;

  int Queries(Query query) const;
  // The last speed switch's verdict; none when there was none or it could not be checked.
  std::optional<bool> LastSpeedSwitchHonoured() const;
};

// SHA-256 of bytes, lower-case hex. The sim's own implementation.
std::string Sha256Hex(std::string_view bytes);

// ----- The simulated printer -------------------------------------------------------------

class PrinterSim {
 public:
  explicit PrinterSim(SimConfig config = {});
  ~PrinterSim();  // Stop()s
  PrinterSim(const PrinterSim&) = delete;
  PrinterSim& operator=(const PrinterSim&) = delete;

  // Starts serving on a new pty; returns the slave path (/dev/pts/N). With a data folder
  // and com_number > 0, also makes <dataFolder>/Quillmor/dosdevices/com<N> point at it.
  // Throws std::runtime_error when the pty or the link cannot be made, or when this sim was
  // started or stopped before (one start per object).
  std::string StartPty(const std::string& data_folder = "", int com_number = 0);
  // Starts listening on 127.0.0.1 at `port` (0: the kernel picks one); returns the port.
  // Throws std::runtime_error on failure, a port in use included.
  uint16_t StartTcp(uint16_t port = 0);
  // Ends the thread, closes everything, removes the symlink. An image in progress ends
  // as kStopped. Idempotent; the records stay readable.
  void Stop();

  std::string SlavePath() const;          // "" unless a pty
  std::string LinkPath() const;           // "" unless a symlink was made
  uint16_t Port() const;                  // 0 unless TCP

  // Take effect at the next decision (next bytes, next answer).
  void SetFaults(const Faults& faults);
  Faults GetFaults() const;
  void SetAnswers(const Answers& answers);
  // Sends these bytes to the host now, unasked (e.g. stale bytes for a drain test). On TCP
  // they are lost when no host is connected.
  void Inject(std::string bytes);

  // Records. Copies, safe to keep.
  std::string Received() const;           // all kept bytes received, in order
  std::vector<Chunk> Chunks() const;
  std::vector<Event> Events() const;
  SimReport Report() const;
  // The kept bytes of completed image `index` (default: the last one); "" if none.
  std::string ImageBytes(std::optional<size_t> index = std::nullopt) const;
  // Forgets chunks, events, images and counters (not faults or answers).
  void ClearRecords();

  // Waits until `count` images have completed in total (since start or ClearRecords()).
  bool WaitForImages(size_t count, std::chrono::milliseconds timeout);
  bool WaitForImage(std::chrono::milliseconds timeout) { return WaitForImages(1, timeout); }
  // Waits until the predicate holds for the report (checked after every change). It runs
  // under the sim's lock: it may look at the report, not call the sim.
  bool WaitUntil(const std::function<bool(const SimReport&)>& predicate,
                 std::chrono::milliseconds timeout);

  // Called on the sim's thread for every event, outside the sim's lock. Set before Start*().
  void SetObserver(std::function<void(const Event&)> observer);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
