// The firmware download against the simulated printer: bytes on the wire, speed switch,
// block sizes, pauses, progress and the final texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "protocol/command_table.h"
#include "protocol/download_protocol.h"
#include "protocol/protocol_texts.h"
#include "protocol/sim_rig.h"
#include "protocol/transfer_plan.h"

namespace {

// Builds the full message expected after a finished download: the message head, the boot file path
// converted from UTF-8, then the message tail.
Text DoneMessage(const std::string& path) {
  return kTextDoneMessageHead + FromUtf8(path) + kTextDoneMessageTail;
}
// Builds the status text that a finished download leaves as the last text shown: the status head
// followed by the boot file path.
Text DoneStatus(const std::string& path) { return kTextDoneStatusHead + FromUtf8(path); }

// The increments of the bytes sent, one per pass.
std::vector<uint64_t> BytesPerPass(const FakeHost& host) {
  // Turns the cumulative (sent, total) progress pairs into what each pass added; for example,
  // progress 1000, 2000, 2500 gives 1000, 1000, 500. The total is ignored.
  std::vector<uint64_t> steps;
  uint64_t before = 0;
  for (const auto& [sent, total] : host.progress) {
    steps.push_back(sent - before);
    before = sent;
  }
  return steps;
}

std::vector<uint64_t> Blocks(uint64_t fileSize, uint64_t blockSize) {
  std::vector<uint64_t> blocks;
  // Splits a file size into blocks, with only the last one shorter; 45000 bytes in 20000-byte
  // blocks gives 20000, 20000, 5000, and a size of 0 gives no blocks. Subtracting the min keeps
  // `left` from wrapping below zero.
  for (uint64_t left = fileSize; left > 0; left -= std::min(left, blockSize)) {
    blocks.push_back(std::min(left, blockSize));
  }
  return blocks;
}

// Checks the ending every completed download shares.
void ExpectDone(const SimRig& rig, const std::string& path, const std::string& image) {
  // Expects exactly one message, the done message. Any error or closing message from the same run
  // would make this vector longer and fail here.
  EXPECT_EQ(rig.host.Messages(), std::vector<Text>{DoneMessage(path)});
  EXPECT_EQ(rig.host.LastShown(), DoneStatus(path));
  EXPECT_EQ(rig.host.busy, 0);
  EXPECT_FALSE(rig.host.port.IsOpen());
  // The report is copied once, and only the last image is checked, so images from earlier sessions
  // on the same printer do not matter.
  const auto images = rig.printer.Report().images;
  ASSERT_FALSE(images.empty());
  EXPECT_EQ(images.back().length, image.size());
  EXPECT_EQ(images.back().sha256_hex, sim::Sha256Hex(image));
}

// --- the speed switch, by index

class SpeedIndexes : public testing::TestWithParam<int> {};

TEST_P(SpeedIndexes, SwitchesThePrinterAndTheLineThenSendsTheFileInBlocks) {
  // The index picks both the speed switch and the block size. Rows 0 to 2 send 1000-byte blocks
  // and rows 3 to 5 send 20000-byte blocks, so 45000 bytes make 45 or 3 passes.
  const int index = GetParam();
  SimRig rig;
  rig.StartPty();
  rig.host.settings.SetSpeedIndex(index);
  rig.host.settings.SetXonXoff(1);
  const std::string image = PatternBytes(45000, index);
  const std::string path = rig.UseBootFile(image);

  // The last text shown is streamed on failure, so a broken row names its reason.
  ASSERT_EQ(DownloadFirmware(rig.host), 1) << ToUtf8(rig.host.LastShown());
  rig.WaitForImage();
  ExpectDone(rig, path, image);

  std::string commands = kInformationQueryBytes + kBootLoaderQueryBytes;
  // Index 0 sends no switch command. Every other index appends three bytes, ending in that step's
  // speed byte, after the two queries.
  if (index > 0) commands += Bytes({0x02, 0x48, kSpeedSteps[index].speedByte});
  const std::string received = rig.printer.Received();
  EXPECT_EQ(Hex(received.substr(0, commands.size())), Hex(commands));
  // Everything after the commands must be the image byte for byte, with nothing added between
  // blocks.
  EXPECT_EQ(received.substr(commands.size()), image);

  const sim::SimReport report = rig.printer.Report();
  ASSERT_TRUE(report.images.back().line.has_value());
  EXPECT_EQ(report.images.back().line->baud, kSpeedSteps[index].baud);
  // XonXoff was set to 1, so the line the image arrived on must have software flow control on at
  // the switched baud.
  EXPECT_TRUE(report.images.back().line->ixon);
  if (index > 0) {
    ASSERT_EQ(report.speed_switches.size(), 1u);
    EXPECT_EQ(report.LastSpeedSwitchHonoured(), std::optional<bool>(true));
  } else {
    EXPECT_TRUE(report.speed_switches.empty());
  }

  // The block rule under test: index 3 or more gives 20000-byte blocks, otherwise 1000.
  const uint64_t blockSize = index >= 3 ? 20000 : 1000;
  EXPECT_EQ(BytesPerPass(rig.host), Blocks(image.size(), blockSize));
  // One 150 ms pause per block, two 800 ms pauses only when the speed was switched, a single 200
  // ms pause, and a 5000 ms pause as the very last sleep.
  EXPECT_EQ(rig.CountSleeps(150), Blocks(image.size(), blockSize).size());
  EXPECT_EQ(rig.CountSleeps(800), index > 0 ? 2u : 0u);
  EXPECT_EQ(rig.CountSleeps(200), 1u);
  EXPECT_EQ(rig.clock.sleeps.back(), 5000u);
}

// Range is half-open, so rows 0 through 5 run; index 6 is covered as a row of NoSpeedSwitch.
INSTANTIATE_TEST_SUITE_P(Index, SpeedIndexes, testing::Range(0, 6));

// --- names and indexes that keep the boot loader at 19200

struct NoSwitchCase {
  const char* name;
  Text portName;
  int32_t speedIndex;
  // The per-pass size expected for this row, checked through BytesPerPass.
  size_t blockSize;
};
void PrintTo(const NoSwitchCase& row, std::ostream* out) { *out << row.name; }

// Port names other than an exact upper-case COMn, and indexes outside the table, all stay at
// 19200. Block size still follows the stored index, so 6 gives 20000 while -1 gives 1000.
const NoSwitchCase kNoSwitchCases[] = {
    {"LowerCaseCom", u"com7", 3, 20000},
    {"DevicePrefix", u"\\\\.\\COM7", 3, 20000},
    {"IndexAboveTheTable", u"COM7", 6, 20000},  // no switch; the block rule reads the stored index
    {"NegativeIndex", u"COM7", -1, 1000},
};

class NoSpeedSwitch : public testing::TestWithParam<NoSwitchCase> {};

TEST_P(NoSpeedSwitch, StaysAtDownloadModeSpeed) {
  const NoSwitchCase& c = GetParam();
  SimRig rig;
  // The simulated port is opened under this row's name, which is what the switch decision is made
  // on.
  rig.StartPty(c.portName);
  rig.host.settings.SetSpeedIndex(c.speedIndex);
  rig.host.settings.SetXonXoff(1);
  const std::string image = PatternBytes(25000);
  const std::string path = rig.UseBootFile(image);

  ASSERT_EQ(DownloadFirmware(rig.host), 1) << ToUtf8(rig.host.LastShown());
  rig.WaitForImage();
  ExpectDone(rig, path, image);

  const std::string commands = kInformationQueryBytes + kBootLoaderQueryBytes;
  // The received stream is exactly the two queries plus the image, proving no switch bytes were
  // sent.
  EXPECT_EQ(rig.printer.Received(), commands + image);
  // Every chunk the printer read must have arrived at 19200 baud, so the line was never
  // reconfigured partway through.
  for (const sim::Chunk& chunk : rig.printer.Chunks()) {
    ASSERT_TRUE(chunk.line.has_value());
    EXPECT_EQ(chunk.line->baud, 19200u);
  }
  // Without a switch there are no 800 ms pauses; SpeedIndexes shows that they come only with one.
  EXPECT_EQ(rig.CountSleeps(800), 0u);
  EXPECT_EQ(BytesPerPass(rig.host), Blocks(image.size(), c.blockSize));
}

INSTANTIATE_TEST_SUITE_P(Rows, NoSpeedSwitch, testing::ValuesIn(kNoSwitchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A network port with index 5 still sends no switch command, because the received bytes are only
// the queries and the image. It also takes no 150 ms pauses between blocks.
TEST(Download, NetworkPortSendsBigBlocksWithoutSwitchOrPausesAndWaitsLongerAtTheEnd) {
  SimRig rig;
  rig.StartTcp();
  rig.host.settings.SetSpeedIndex(5);
  rig.host.settings.SetXonXoff(0);
  const std::string image = PatternBytes(65000);
  const std::string path = rig.UseBootFile(image);

  ASSERT_EQ(DownloadFirmware(rig.host), 1) << ToUtf8(rig.host.LastShown());
  rig.WaitForImage();
  ExpectDone(rig, path, image);
  EXPECT_EQ(rig.printer.Received(), kInformationQueryBytes + kBootLoaderQueryBytes + image);
  // Progress counts what the printer took, which may lag behind the 20000-byte writes.
  ASSERT_FALSE(rig.host.progress.empty());
  // The last progress entry must reach the full size. `is_sorted` on the pairs compares sent
  // first, with the total fixed, so progress never goes backwards.
  EXPECT_EQ(rig.host.progress.back().first, image.size());
  EXPECT_TRUE(std::is_sorted(rig.host.progress.begin(), rig.host.progress.end()));
  EXPECT_EQ(rig.CountSleeps(150), 0u);
  // The final pause: looks every 100 ms while bytes are on their way, then the rest of 10 s.
  auto pause = rig.clock.sleeps.rbegin();
  // Walks the sleeps from the end, adding the final pause to the 100 ms looks just before it until
  // 10 s is reached. For example, the tail 100, 100, 100, 9700 sums to exactly 10000.
  uint32_t paused = *pause++;
  while (paused < 10000 && pause != rig.clock.sleeps.rend() && *pause == 100) paused += *pause++;
  EXPECT_EQ(paused, 10000u);
}

// --- progress

TEST(Download, ShowsProgressAfterEveryBlockWhileBusy) {
  SimRig rig;
  rig.StartPty();
  rig.host.settings.SetSpeedIndex(0);
  rig.host.settings.SetXonXoff(1);
  const std::string image = PatternBytes(2500);
  const std::string path = rig.UseBootFile(image);
  // A stale abort flag must not stop this download; the run below is expected to complete.
  rig.host.abort = 1;  // left over from an earlier download
  std::vector<int32_t> busyDuringPasses;
  // Records the busy flag at each pump, one pump per pass, so the three entries for 2500 bytes
  // show busy stays 1 throughout the transfer.
  rig.host.onPump = [&](int) { busyDuringPasses.push_back(rig.host.busy); };

  ASSERT_EQ(DownloadFirmware(rig.host), 1) << ToUtf8(rig.host.LastShown());
  rig.WaitForImage();
  ExpectDone(rig, path, image);

  const Text head = u"Flash Update In Progress, ";
  // Percent is sent over total, so 1000/2500 gives 40, then 80, then 100; the line carries one
  // star per percent, and the done status ends the list.
  EXPECT_EQ(rig.host.Verbatims(),
            (std::vector<Text>{head + u"40% Complete \r\n" + Text(40, u'*'),
                               head + u"80% Complete \r\n" + Text(80, u'*'),
                               head + u"100% Complete \r\n" + Text(100, u'*'), DoneStatus(path)}));
  EXPECT_EQ(rig.host.Texts(FakeHost::Channel::Status),
            (std::vector<Text>{kTextCommunicating, kTextInformationRead, kTextFlashUpdate,
                               kTextFlashStarted}));
  // Each pass reports what has been sent so far against the size measured at the start.
  EXPECT_EQ(rig.host.progress, (std::vector<std::pair<uint64_t, uint64_t>>{
                                   {1000, 2500}, {2000, 2500}, {2500, 2500}}));
  EXPECT_EQ(busyDuringPasses, (std::vector<int32_t>{1, 1, 1}));
  // A successful download stores the boot file path in the settings.
  EXPECT_EQ(rig.host.settings.GetFilePath(), FromUtf8(path));
}

// A one-byte file makes a single pass straight to 100%, so only that progress line and the done
// status appear.
TEST(Download, OneByteFileIsOneBlockAtOneHundredPercent) {
  SimRig rig;
  rig.StartPty();
  rig.host.settings.SetSpeedIndex(0);
  const std::string path = rig.UseBootFile("\x7F");
  ASSERT_EQ(DownloadFirmware(rig.host), 1) << ToUtf8(rig.host.LastShown());
  rig.WaitForImage();
  ExpectDone(rig, path, "\x7F");
  ASSERT_EQ(rig.host.Verbatims().size(), 2u);
  EXPECT_EQ(rig.host.Verbatims()[0], u"Flash Update In Progress, 100% Complete \r\n" + Text(100, u'*'));
}

// The size is taken once at the start (2000), and the 1500 bytes appended after the first pass are
// still sent. That gives 50, 100, 150 and 175 percent, and lines past 100% carry no stars.
TEST(Download, FileThatGrowsPastItsSizeLosesTheStars) {
  SimRig rig;
  rig.StartPty();
  rig.host.settings.SetSpeedIndex(0);
  std::string image = PatternBytes(2000);
  const std::string path = rig.UseBootFile(image);
  const std::string more = PatternBytes(1500, 9);
  rig.host.onPump = [&](int pumps) {
    // Only the first pump appends, so the file grows exactly once.
    if (pumps != 1) return;
    std::FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fwrite(more.data(), 1, more.size(), f);
    std::fclose(f);
  };
  ASSERT_EQ(DownloadFirmware(rig.host), 1) << ToUtf8(rig.host.LastShown());
  rig.WaitForImage();
  // The printer must receive all 3500 bytes, including the appended ones.
  ExpectDone(rig, path, image + more);
  const auto verbatims = rig.host.Verbatims();
  ASSERT_EQ(verbatims.size(), 5u);
  EXPECT_EQ(verbatims[2], u"Flash Update In Progress, 150% Complete \r\n");
  EXPECT_EQ(verbatims[3], u"Flash Update In Progress, 175% Complete \r\n");
}

// --- the boot-loader revision warning

struct WarningCase {
  const char* name;
  // The raw text the boot loader answers with, terminator included.
  std::string bootLoaderAnswer;
  Text portName;
  // The value given to SetNoMessages; 1 suppresses the question.
  int32_t noMessages;
  // Scripted answers; when the script is empty, FakeHost answers No.
  std::deque<bool> answers;
  bool asked;
  int result;
};
void PrintTo(const WarningCase& row, std::ostream* out) { *out << row.name; }

// Only revision 1.96 on an exact upper-case port name, with messages on, raises the question.
// "V1.961" counts because the revision only has to appear within the answer. Declining returns 0.
const WarningCase kWarningCases[] = {
    {"DeclinedStopsEverything", "1.96\r", u"COM7", 0, {false}, true, 0},
    {"AcceptedGoesOn", "1.96\r", u"COM7", 0, {true}, true, 1},
    {"RevisionAnywhereInTheAnswer", "V1.961\r", u"COM7", 0, {false}, true, 0},
    {"NotAskedWithNoMessages", "1.96\r", u"COM7", 1, {}, false, 1},
    {"NotAskedForLowerCaseName", "1.96\r", u"com7", 0, {}, false, 1},
    {"NotAskedForOtherRevisions", "1.95\r", u"COM7", 0, {}, false, 1},
};

class RevisionWarning : public testing::TestWithParam<WarningCase> {};

TEST_P(RevisionWarning, AsksBeforeTalkingToTheBootLoaderAgain) {
  const WarningCase& c = GetParam();
  sim::SimConfig config;
  config.answers.boot_loader_rev = c.bootLoaderAnswer;
  SimRig rig(config);
  rig.StartPty(c.portName);
  rig.host.settings.SetSpeedIndex(0);
  rig.host.settings.SetNoMessages(c.noMessages);
  rig.host.answers = c.answers;
  const std::string image = PatternBytes(1500);
  const std::string path = rig.UseBootFile(image);

  EXPECT_EQ(DownloadFirmware(rig.host), c.result);
  // When asked, exactly one question is recorded, with the warning text and the "Warning" caption.
  if (c.asked) {
    EXPECT_EQ(rig.host.questions, (std::vector<std::pair<Text, Text>>{{kTextRevisionWarning, u"Warning"}}));
  } else {
    EXPECT_TRUE(rig.host.questions.empty());
  }
  if (c.result == 0) {
    // A declined warning stops before the boot loader query is sent, shows no message, and leaves
    // the information-read status as the last text.
    EXPECT_EQ(rig.printer.Received(), kInformationQueryBytes);
    EXPECT_TRUE(rig.host.Messages().empty());
    EXPECT_EQ(rig.host.LastShown(), kTextInformationRead);
  } else {
    rig.WaitForImage();
    ExpectDone(rig, path, image);
  }
  // The port is closed in every row, declined or not.
  EXPECT_FALSE(rig.host.port.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Rows, RevisionWarning, testing::ValuesIn(kWarningCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- failures before the transfer

TEST(Download, EmptyBootFileIsRefusedAndTheNextDownloadRuns) {
  SimRig rig;
  rig.StartPty();
  rig.host.settings.SetSpeedIndex(0);
  // A zero-length file is refused with two messages and no progress at all.
  rig.UseBootFile("");
  EXPECT_EQ(DownloadFirmware(rig.host), 0);
  EXPECT_EQ(rig.host.Messages(), (std::vector<Text>{kTextZeroLength, kTextClosingPort}));
  EXPECT_EQ(rig.host.busy, 0);
  EXPECT_FALSE(rig.host.port.IsOpen());
  EXPECT_TRUE(rig.host.progress.empty());

  // Clears the recorded texts so ExpectDone sees only the second run. Its success shows that busy
  // and the port were left usable.
  rig.host.shown.clear();
  const std::string image = PatternBytes(3000);
  const std::string path = rig.UseBootFile(image);
  ASSERT_EQ(DownloadFirmware(rig.host), 1) << ToUtf8(rig.host.LastShown());
  rig.WaitForImage();
  ExpectDone(rig, path, image);
}

TEST(Download, BootFileThatCannotBeOpenedEndsBeforeTheTransfer) {
  // A missing file and a directory both fail to open as a boot file. Each name gets a fresh rig,
  // so the directory is created each time.
  for (const char* name : {"missing.bot", "folder"}) {
    SimRig rig;
    rig.StartPty();
    std::filesystem::create_directory(rig.files / "folder");
    rig.host.controls[kHostBootFile] = FromUtf8(rig.files / name);
    EXPECT_EQ(DownloadFirmware(rig.host), 0) << name;
    EXPECT_EQ(rig.host.Messages(), std::vector<Text>{kTextBootFileOpenError}) << name;
    // Both queries reach the printer first, so the boot file is opened only after the boot loader
    // has answered.
    EXPECT_EQ(rig.printer.Received(), kInformationQueryBytes + kBootLoaderQueryBytes) << name;
    EXPECT_EQ(rig.host.busy, 0);
    EXPECT_FALSE(rig.host.port.IsOpen());
  }
}

TEST(Download, BootLoaderSilentAtTheStartCheck) {
  SimRig rig;
  // The printer answers the information query, then falls silent.
  rig.printer.SetObserver([&](const sim::Event& event) {
    if (event.kind == sim::EventKind::kAnswered && event.query == sim::Query::kFirmwareRev) {
      sim::Faults silent;
      silent.silent = true;
      rig.printer.SetFaults(silent);
    }
  });
  rig.StartPty();
  rig.UseBootFile(PatternBytes(100));
  EXPECT_EQ(DownloadFirmware(rig.host), 0);
  EXPECT_EQ(rig.host.Messages(), std::vector<Text>{kTextUnableToCommunicate});
  EXPECT_EQ(rig.printer.Received(), kInformationQueryBytes + kBootLoaderQueryBytes);
  EXPECT_EQ(rig.host.busy, 0);
  EXPECT_FALSE(rig.host.port.IsOpen());
}

// The port goes away (unplugged, its link removed) after the printer has seen a query.
struct VanishCase {
  const char* name;
  sim::Query query;
  // Which matching query, counted from 1, triggers removal of the port's link.
  int occurrence;
  // The exact bytes the printer must have received before the port disappeared.
  std::string sent;
};
void PrintTo(const VanishCase& row, std::ostream* out) { *out << row.name; }

// The first row removes the link at the first firmware query, so only the information query
// arrives. The second removes it at the second boot loader query, after the index-3 switch bytes.
const VanishCase kVanishCases[] = {
    {"BeforeTheStartCheck", sim::Query::kFirmwareRev, 1, kInformationQueryBytes},
    {"BeforeReopeningAtTheNewSpeed", sim::Query::kBootLoaderRev, 2,
     kInformationQueryBytes + kBootLoaderQueryBytes + Bytes({0x02, 0x48, 0x73})},
};

class PortVanishes : public testing::TestWithParam<VanishCase> {};

TEST_P(PortVanishes, ClosesWithTheClosingMessage) {
  const VanishCase& c = GetParam();
  SimRig rig;
  int seen = 0;
  rig.printer.SetObserver([&](const sim::Event& event) {
    // `++seen` runs only for the matching kind and query, because of the short-circuit, so other
    // events do not advance the count.
    if (event.kind == sim::EventKind::kQuery && event.query == c.query && ++seen == c.occurrence) {
      std::filesystem::remove(rig.printer.LinkPath());
    }
  });
  rig.StartPty();
  rig.host.settings.SetSpeedIndex(3);
  rig.UseBootFile(PatternBytes(5000));
  EXPECT_EQ(DownloadFirmware(rig.host), 0);
  EXPECT_EQ(rig.host.Messages(), std::vector<Text>{kTextClosingPort});
  // The last bytes written before the close may still wait in the pty for the printer's thread.
  rig.printer.WaitUntil([&](const sim::SimReport& report) { return report.bytes_received >= c.sent.size(); },
                        std::chrono::seconds(10));
  // Compared as hex, so a mismatch shows readable bytes.
  EXPECT_EQ(Hex(rig.printer.Received()), Hex(c.sent));
  EXPECT_EQ(rig.host.busy, 0);
  EXPECT_FALSE(rig.host.port.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Rows, PortVanishes, testing::ValuesIn(kVanishCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Download, InformationQueryFailureEndsTheDownload) {
  sim::SimConfig config;
  config.faults.silent = true;
  SimRig rig(config);
  rig.StartPty();
  rig.UseBootFile(PatternBytes(100));
  EXPECT_EQ(DownloadFirmware(rig.host), 0);
  EXPECT_EQ(rig.host.Messages(), std::vector<Text>{kTextUnableToCommunicate});
  // A silent printer never answers the first query, so only its bytes arrive and the 200 ms pause
  // is never taken.
  EXPECT_EQ(rig.printer.Received(), kBootLoaderQueryBytes);
  EXPECT_EQ(rig.CountSleeps(200), 0u);
}

TEST(Download, RefusedWhileBusy) {
  SimRig rig;
  rig.StartPty();
  rig.host.busy = 1;
  // A busy host refuses through RefuseIfBusy before any port is opened, so the simulator records
  // no session.
  EXPECT_EQ(DownloadFirmware(rig.host), 0);
  EXPECT_EQ(rig.host.Messages(), std::vector<Text>{kFakeBusyText});
  EXPECT_EQ(rig.printer.Report().sessions, 0);
}

}  // namespace
