// A download is done only when the printer has taken every byte, and an unattended one ends
// when the printer takes nothing for the stall limit. The printer is a scripted network port
// whose queue of unacknowledged bytes, failures and pauses a test decides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "protocol/download_protocol.h"
#include "protocol/fake_printer.h"
#include "protocol/protocol_texts.h"
#include "protocol/sim_rig.h"
#include "protocol/transfer_plan.h"

namespace {

constexpr size_t kImage = 100000;

struct DeliveryCase {
  const char* name;
  // Bytes of the image the printer has taken by clock time `ms` since the image began.
  std::function<uint64_t(uint32_t ms)> took;
  // The connection fails (a reset) at this clock time since the image began.
  std::optional<uint32_t> resetAtMs;
  int result;
  std::vector<Text> messages;
  std::string line;  // the diagnostic line; none when empty
};
void PrintTo(const DeliveryCase& row, std::ostream* out) { *out << row.name; }

const DeliveryCase kDeliveryCases[] = {
    {"TakesItAllAtOnce", [](uint32_t) { return kImage; }, std::nullopt, 1, {}, ""},
    {"TakesTheRestDuringTheFinalPause", [](uint32_t ms) { return uint64_t{ms} * 20; }, std::nullopt, 1, {}, ""},
    {"TakesTheLastBytesPastThePauseWhileStillTaking", [](uint32_t ms) { return uint64_t{ms} * 8; },
     std::nullopt, 1, {}, ""},
    {"ResetMidImage", [](uint32_t ms) { return std::min<uint64_t>(uint64_t{ms} * 20, 30000); }, 2500, 0,
     {kTextClosingPort},
     "127.0.0.1:9100: the printer took only 30000 of 100000 bytes: Connection reset by peer"},
    {"ClosedWithTheRestUnacknowledged", [](uint32_t ms) { return std::min<uint64_t>(uint64_t{ms} * 20, 30000); },
     std::nullopt, 0, {kTextClosingPort},
     "127.0.0.1:9100: the printer took only 30000 of 100000 bytes: it took nothing more for 60 s"},
    // A slow TCP reader opens its window in steps seconds apart, long after the pause.
    {"TakesWindowSizedStepsSecondsApart",
     [](uint32_t ms) { return std::min<uint64_t>(kImage, uint64_t{ms / 6500 + 1} * 16384); }, std::nullopt, 1, {},
     ""},
};

class Delivery : public testing::TestWithParam<DeliveryCase> {};

TEST_P(Delivery, DoneOnlyWhenThePrinterTookEveryByte) {
  const DeliveryCase& c = GetParam();
  FakePrinter printer;
  const std::string path = printer.UseBootFile(kImage);
  std::optional<uint32_t> imageStart;
  printer.script->onStatus = [&](FakeDeviceScript& s) {
    if (printer.imageHanded == 0) return;
    if (!imageStart) imageStart = printer.clock.now;
    const uint32_t ms = printer.clock.now - *imageStart;
    const uint64_t took = std::min<uint64_t>(c.took(ms), printer.imageHanded);
    s.queuedBytes = static_cast<uint32_t>(printer.imageHanded - took);
    if (c.resetAtMs && ms >= *c.resetAtMs) {
      s.pendingFailure = ECONNRESET;  // and the kernel drops what was still queued
      s.queuedBytes = 0;
    }
  };

  EXPECT_EQ(DownloadFirmware(printer.host), c.result);
  std::vector<Text> messages = c.messages;
  if (c.result == 1) messages.push_back(kTextDoneMessageHead + FromUtf8(path) + kTextDoneMessageTail);
  EXPECT_EQ(printer.host.Messages(), messages);
  EXPECT_EQ(printer.lines, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
  // Progress counts what the printer took: it never runs ahead, and reaches the end only
  // when all was taken.
  ASSERT_FALSE(printer.host.progress.empty());
  EXPECT_EQ(printer.host.progress.back().first, c.result == 1 ? kImage : 30000u);
  EXPECT_TRUE(std::is_sorted(printer.host.progress.begin(), printer.host.progress.end()));
  EXPECT_EQ(printer.host.busy, 0);
  EXPECT_FALSE(printer.host.port.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Rows, Delivery, testing::ValuesIn(kDeliveryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The final pause keeps its length when the printer takes everything in time.
TEST(Delivery, FinalPauseKeepsItsLength) {
  FakePrinter printer;
  printer.UseBootFile(kImage);
  int statusQueries = 0;
  printer.script->onStatus = [&](FakeDeviceScript& s) {
    // After the last block, three looks (two queries each) still find bytes on their way.
    s.queuedBytes = printer.imageHanded == kImage && ++statusQueries <= 6 ? 500 : 0;
  };
  ASSERT_EQ(DownloadFirmware(printer.host), 1);
  const std::vector<uint32_t> tail(printer.clock.sleeps.end() - 3, printer.clock.sleeps.end());
  EXPECT_EQ(tail, (std::vector<uint32_t>{100, 100, 9800}));
}

// --- a printer that stops taking bytes

struct StallCase {
  const char* name;
  uint32_t limitMs;
  int result;
  std::vector<Text> messages;
  std::string line;
};
void PrintTo(const StallCase& row, std::ostream* out) { *out << row.name; }

const StallCase kStallCases[] = {
    {"UnattendedEndsAfterTheLimit", 60000, 0, {kTextClosingPort}, "127.0.0.1:9100: the printer took no data for 60 s"},
    {"ShorterLimit", 2000, 0, {kTextClosingPort}, "127.0.0.1:9100: the printer took no data for 2 s"},
    {"WindowWaitsForTheAbortButton", 0, 1, {kTextAborted}, ""},
};

class Stall : public testing::TestWithParam<StallCase> {};

TEST_P(Stall, NoByteTakenForTheLimitEndsTheRun) {
  const StallCase& c = GetParam();
  FakePrinter printer;
  printer.UseBootFile(kImage);
  printer.host.stallLimitMs = c.limitMs;
  uint32_t lastTaken = 0;
  std::optional<uint32_t> endedAt;
  const auto onWrite = printer.script->onWrite;
  printer.script->onWrite = [&](FakeDeviceScript& s, const std::string& bytes) {
    onWrite(s, bytes);
    if (!bytes.empty()) lastTaken = printer.clock.now;
    if (printer.imageHanded >= 40000) s.writeCapacity = 0;  // the printer stops reading
  };
  // The window's user presses Abort after five minutes of nothing.
  printer.host.onPump = [&](int) {
    if (printer.clock.now - lastTaken >= 300000) printer.host.abort = 1;
    endedAt = printer.clock.now;
  };

  EXPECT_EQ(DownloadFirmware(printer.host), c.result);
  EXPECT_EQ(printer.host.Messages(), c.messages);
  EXPECT_EQ(printer.lines, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
  EXPECT_EQ(printer.host.progress.back().first, 40000u);
  ASSERT_TRUE(endedAt.has_value());
  if (c.limitMs != 0) {
    // Every write waited no longer than the stall time left, so the run ends right at it.
    EXPECT_GE(*endedAt - lastTaken, c.limitMs);
    EXPECT_LE(*endedAt - lastTaken, c.limitMs + 500);
  }
  EXPECT_EQ(printer.host.busy, 0);
  EXPECT_FALSE(printer.host.port.IsOpen());
  EXPECT_EQ(printer.host.port.OutputTimeLimitMs, 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, Stall, testing::ValuesIn(kStallCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A printer that takes part of a write at once and then nothing while the write waits: the
// stall counts from that last byte, not from the end of the wait, and the count shown is
// what it took.
TEST(StallClock, CountsFromTheLastByteTakenWithinALongWait) {
  for (const uint32_t limitMs : {60000u, 10000u}) {
    SCOPED_TRACE(limitMs);
    FakePrinter printer;
    printer.UseBootFile(kImage);
    printer.host.stallLimitMs = limitMs;
    uint32_t lastTaken = 0;
    uint32_t endedAt = 0;
    const auto onWrite = printer.script->onWrite;
    printer.script->onWrite = [&](FakeDeviceScript& s, const std::string& bytes) {
      onWrite(s, bytes);
      // The fake takes its bytes at the start of a write and then spends the whole wait.
      const bool waitedOut = bytes.size() < s.writeSizes.back();
      if (!bytes.empty()) lastTaken = printer.clock.now - (waitedOut ? s.writeTimeouts.back() : 0);
      if (printer.imageHanded >= 40000) s.writeCapacity = printer.imageHanded >= 45000 ? 0 : 5000;
    };
    printer.host.onPump = [&](int) { endedAt = printer.clock.now; };

    EXPECT_EQ(DownloadFirmware(printer.host), 0);
    EXPECT_EQ(printer.lines, std::vector<std::string>{"127.0.0.1:9100: the printer took no data for " +
                                                      std::to_string(limitMs / 1000) + " s"});
    EXPECT_EQ(printer.host.progress.back().first, 45000u);
    EXPECT_GE(endedAt - lastTaken, limitMs);
    EXPECT_LE(endedAt - lastTaken, limitMs + limitMs / 10);
  }
}

// A port that cannot tell what it still holds (the Windows socket without TCP statistics):
// "done" only after the whole final pause went by without a failure.
TEST(Delivery, UnknownQueueIsWatchedThroughTheWholePause) {
  const struct {
    const char* name;
    std::optional<uint32_t> resetAfterMs;  // into the final pause
    int result;
  } rows[] = {{"NoFailure", std::nullopt, 1}, {"ResetLateInThePause", 9500, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakePrinter printer;
    printer.UseBootFile(kImage);
    printer.script->queueError = EOPNOTSUPP;
    std::optional<uint32_t> pauseStart;
    printer.script->onStatus = [&](FakeDeviceScript& s) {
      if (printer.imageHanded < kImage) return;
      if (!pauseStart) pauseStart = printer.clock.now;
      if (row.resetAfterMs && printer.clock.now - *pauseStart >= *row.resetAfterMs) s.pendingFailure = ECONNRESET;
    };

    EXPECT_EQ(DownloadFirmware(printer.host), row.result);
    if (row.result == 0) {
      EXPECT_EQ(printer.lines, std::vector<std::string>{"127.0.0.1:9100: the printer took only 100000 of 100000 "
                                                        "bytes: Connection reset by peer"});
    } else {
      EXPECT_TRUE(printer.lines.empty());
      ASSERT_TRUE(pauseStart.has_value());
      EXPECT_GE(printer.clock.now - *pauseStart, 10000u);
    }
  }
}

// --- an abort over a real connection

// What the connection still held at the abort is dropped, not sent: beyond what the printer
// had taken (acknowledged) it gets at most the block that may wait unsent and what was already
// on its way, never the megabytes a send buffer of the system's size would hold.
TEST(AbortOverTcp, ThePrinterGetsAtMostABlockMore) {
  sim::SimConfig config;
  config.faults.pace_bytes_per_second = 1e6;
  config.keep_bytes = 0;
  SimRig rig(config);
  rig.StartTcp();
  rig.host.settings.SetXonXoff(0);
  const std::string image = PatternBytes(3u << 20);
  rig.UseBootFile(image);
  rig.host.onPump = [&](int) {
    if (!rig.host.progress.empty() && rig.host.progress.back().first >= 200000) rig.host.abort = 1;
  };

  EXPECT_EQ(DownloadFirmware(rig.host), 1);
  EXPECT_EQ(rig.host.Messages(), std::vector<Text>{kTextAborted});
  // The count shown last is what the printer had taken when the abort took effect.
  const uint64_t takenAtAbort = rig.host.progress.back().first;
  EXPECT_LT(takenAtAbort, 1000000u);
  const sim::ImageRecord received = rig.WaitForImage();
  EXPECT_GE(received.length, takenAtAbort);
  EXPECT_LE(received.length, takenAtAbort + 2 * kBlockBufferSize);
}

// --- a printer that sends without being asked

TEST(Chatter, DrainEndsAfter4KiBOrTwoSecondsAndTheQueryGoesOn) {
  struct Row {
    uint32_t readCostMs;
    size_t drained;
  } rows[] = {{0, 4100}, {10, 1000}};  // 5-byte reads: 4 KiB first, or 200 reads of 10 ms
  for (const Row& row : rows) {
    FakePrinter printer;
    printer.script->readCostMs = row.readCostMs;
    printer.script->reads.push_back(std::string(1 << 20, '#'));
    ASSERT_EQ(GetPrinterInformation(printer.host), 1) << row.readCostMs;
    size_t before = 0;
    for (size_t i = 0; i < printer.script->readSizes.size() && printer.script->readSizes[i] == 5; ++i) before += 5;
    EXPECT_EQ(before, row.drained) << row.readCostMs;
    EXPECT_EQ(printer.script->written, std::string("\x00\x02\x42\x02\x45\x02\x4B", 7));
    EXPECT_EQ(printer.host.bootLoaderRev, Text(19, u'#'));
    EXPECT_EQ(printer.lines, std::vector<std::string>{"127.0.0.1:9100: the printer kept sending unasked; asking "
                                                      "it anyway after 2 s or 4096 bytes"});
  }
}

}  // namespace
