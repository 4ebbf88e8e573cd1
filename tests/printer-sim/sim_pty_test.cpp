/*
 * Drives the printer simulator through a pseudo-terminal the way a host would. Each test builds a
 * SimConfig, starts the sim with StartPty and opens the slave side through RawClient, then writes
 * commands or image bytes and reads the answers. Afterwards it checks what the sim recorded
 * through Report, Events, Chunks and ImageBytes. A test closes and reopens the slave, optionally
 * at another baud, to end a job or change line speed, and the idle gap ends an image when the host
 * keeps the line open.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "printer-sim/raw_client.h"
#include "printer_sim.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using simtest::Bytes;
using simtest::RawClient;
using simtest::kBootQuery;
using simtest::kFirmwareQuery;
using simtest::kFlashQuery;
using simtest::kReset;
using simtest::kRevisionQuery;

// Gives each byte a zero high byte, so "AB" becomes "A\0B\0". This is the expected 16-bit
// little-endian form of single-byte text.
std::string Utf16(const std::string& text) {
  std::string wide;
  for (char c : text) wide += std::string{c, '\0'};
  return wide;
}

// Something no command begins with, then every byte value.
std::string SampleImage(size_t size) {
  // Because 131 is odd, i * 131 mod 256 runs through all 256 values in each run of 256 bytes: i=1
  // gives 131 and i=2 gives 6.
  std::string image = "@";
  for (size_t i = 1; i < size; ++i) image += char((i * 131) & 0xFF);
  return image;
}

TEST(SimPty, AnswersEachQueryWithTheConfiguredText) {
  sim::SimConfig config;
  config.answers.boot_loader_rev = "1.96\r";
  config.answers.flash_id = "29LV800\r";
  config.answers.firmware_rev = "3.01\r";
  // Only the version part of the revision answer comes from this field; the row below expects
  // "REV:ABCD-4.20\r\n", widened by Utf16.
  config.answers.revision = "4.20";
  sim::PrinterSim printer(config);
  RawClient host = RawClient::OpenPty(printer.StartPty());

  struct Row {
    std::string command;
    std::string answer;
    sim::Query query;
  } rows[] = {
      {kBootQuery, "1.96\r", sim::Query::kBootLoaderRev},
      {kFlashQuery, "29LV800\r", sim::Query::kFlashId},
      {kFirmwareQuery, "3.01\r", sim::Query::kFirmwareRev},
      {kRevisionQuery, Utf16("REV:ABCD-4.20\r\n"), sim::Query::kRevision},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(host.Write(row.command));
    EXPECT_EQ(host.Read(row.answer.size(), 5s), row.answer) << sim::QueryName(row.query);
    // A 50 ms read that comes back empty shows the sim sent nothing past the expected answer, so a
    // stray trailing byte fails here instead of spoiling the next row.
    EXPECT_EQ(host.Read(1, 50ms), "") << "nothing beyond the answer to the " << sim::QueryName(row.query);
  }
  sim::SimReport report = printer.Report();
  // Each of the four queries was sent once, so each counter must be exactly 1.
  for (const Row& row : rows) EXPECT_EQ(report.Queries(row.query), 1) << sim::QueryName(row.query);
  EXPECT_TRUE(report.images.empty());
  EXPECT_FALSE(report.image_in_progress);

  // Each query is recorded with the line it came on: the slave starts at 19200 8N2.
  int queries = 0;
  // Only kQuery events are counted, and the total of 4 shows none was missed or recorded twice.
  for (const sim::Event& event : printer.Events()) {
    if (event.kind != sim::EventKind::kQuery) continue;
    ++queries;
    ASSERT_TRUE(event.line.has_value());
    EXPECT_EQ(sim::Describe(*event.line), "19200 8N2");
  }
  EXPECT_EQ(queries, 4);
}

TEST(SimPty, RevisionAnswerIsSixteenBitLittleEndianUnlessBuiltOtherwise) {
  sim::Answers answers;
  EXPECT_EQ(sim::RevisionAnswerBytes(answers), Utf16("REV:ABCD-2.18\r\n"));
  // revision_text replaces the whole answer, trailing "\r\n" included, and it is still widened
  // until revision_as_8bit is set.
  answers.revision_text = "rev:XYZ-A2.1";
  EXPECT_EQ(sim::RevisionAnswerBytes(answers), Utf16("rev:XYZ-A2.1"));
  answers.revision_as_8bit = true;
  EXPECT_EQ(sim::RevisionAnswerBytes(answers), "rev:XYZ-A2.1");
}

TEST(SimPty, SpeedSwitchIsCheckedAgainstTheSpeedTheHostReopensAt) {
  struct Row {
    int code;
    uint32_t reopen_baud;
    // True only when reopen_baud is the speed the code requests; the last two rows reopen at some
    // other speed than their code asks for.
    bool honoured;
  } rows[] = {
      {0x26, 38400, true}, {0x39, 57600, true},  {0x73, 115200, true}, {0xE6, 230400, true},
      {0x2E, 460800, true}, {0x73, 19200, false},  // the host forgot to change speed
      {0xE6, 115200, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    sim::SimConfig config;
    config.closed_settle_ms = 50;
    sim::PrinterSim printer(config);
    std::string slave = printer.StartPty();
    RawClient host = RawClient::OpenPty(slave);
    ASSERT_TRUE(host.Write(Bytes({0x02, 0x48, row.code})));
    // Waiting until the switch is recorded makes sure the command was read on the 19200 line
    // before the host closes it.
    ASSERT_TRUE(printer.WaitUntil([](const sim::SimReport& r) { return !r.speed_switches.empty(); }, 5s));
    host.Close();
    // The reopen speed becomes seen_baud, which is recorded whether or not it matches
    // requested_baud.
    host = RawClient::OpenPty(slave, row.reopen_baud);
    ASSERT_TRUE(host.Write(SampleImage(100)));
    host.Close();
    ASSERT_TRUE(printer.WaitForImage(10s));

    sim::SimReport report = printer.Report();
    ASSERT_EQ(report.speed_switches.size(), 1u);
    EXPECT_EQ(report.speed_switches[0].code, row.code);
    EXPECT_EQ(report.speed_switches[0].requested_baud, sim::BaudForSpeedCode(uint8_t(row.code)));
    EXPECT_TRUE(report.speed_switches[0].checked);
    EXPECT_EQ(report.speed_switches[0].seen_baud, row.reopen_baud);
    EXPECT_EQ(report.LastSpeedSwitchHonoured(), row.honoured);
    // The command came at 19200, the image at the speed the host reopened with.
    std::vector<sim::Chunk> chunks = printer.Chunks();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].bytes, Bytes({0x02, 0x48, row.code}));
    EXPECT_EQ(chunks[0].line->baud, 19200u);
    EXPECT_EQ(chunks[1].line->baud, row.reopen_baud);
    // Each reopen of the slave starts a new session, so the image chunk carries the command
    // chunk's session number plus one.
    EXPECT_EQ(chunks[1].session, chunks[0].session + 1);
    EXPECT_EQ(report.images[0].line->baud, row.reopen_baud);
  }
}

// The host may reopen and write before the sim has read the command: still honoured.
TEST(SimPty, SpeedSwitchFollowedAtOnceByTheImage) {
  sim::SimConfig config;
  config.closed_settle_ms = 50;
  sim::PrinterSim printer(config);
  std::string slave = printer.StartPty();
  RawClient host = RawClient::OpenPty(slave);
  // No wait comes between this write and the close, so the sim may first read the command after
  // the host has already reopened at 115200.
  ASSERT_TRUE(host.Write(Bytes({0x02, 0x48, 0x73})));
  host.Close();
  host = RawClient::OpenPty(slave, 115200);
  ASSERT_TRUE(host.Write(SampleImage(10)));
  host.Close();
  ASSERT_TRUE(printer.WaitForImage(10s));
  EXPECT_EQ(printer.Report().LastSpeedSwitchHonoured(), true);
  EXPECT_EQ(printer.ImageBytes(), SampleImage(10));
}

TEST(SimPty, SwallowsTheImageUntilTheHostClosesThenAnswersAgain) {
  sim::SimConfig config;
  config.closed_settle_ms = 50;
  sim::PrinterSim printer(config);
  std::string slave = printer.StartPty();
  const std::string image = SampleImage(70000);  // more than the pty buffers at once

  RawClient host = RawClient::OpenPty(slave);
  ASSERT_TRUE(host.Write(kFlashQuery));
  // flash_id is left at its default here, so the 7-byte answer is the sim's own default text.
  EXPECT_EQ(host.Read(7, 5s), "28F160\r");
  ASSERT_TRUE(host.Write(image));
  host.Close();
  ASSERT_TRUE(printer.WaitForImage(10s));

  sim::SimReport report = printer.Report();
  ASSERT_EQ(report.images.size(), 1u);
  EXPECT_EQ(report.images[0].length, image.size());
  EXPECT_EQ(report.images[0].sha256_hex, sim::Sha256Hex(image));
  EXPECT_EQ(report.images[0].ended_by, sim::ImageEnd::kHostClosed);
  EXPECT_EQ(printer.ImageBytes(), image);
  // Received keeps every byte of the session in order, the query followed by the image, while
  // ImageBytes keeps only the image.
  EXPECT_EQ(printer.Received(), kFlashQuery + image);

  // Back in command state: the next job is answered, and its bytes are no image.
  host = RawClient::OpenPty(slave);
  ASSERT_TRUE(host.Write(kBootQuery));
  EXPECT_EQ(host.Read(5, 5s), "2.05\r");
  EXPECT_EQ(printer.Report().images.size(), 1u);
  EXPECT_FALSE(printer.Report().image_in_progress);
}

// A one-byte image that happens to begin a command, and the next job right behind it.
TEST(SimPty, BegunCommandLeftByAClosingHostIsImage) {
  sim::SimConfig config;
  config.idle_gap_ms = 60000;  // only the reopening can end this image in time
  config.closed_settle_ms = 60000;
  sim::PrinterSim printer(config);
  std::string slave = printer.StartPty();
  RawClient host = RawClient::OpenPty(slave);
  ASSERT_TRUE(host.Write(Bytes({0x1B})));
  // Waiting until the single byte is read lets the sim hold it as the start of a command before
  // the host closes, so the reopen has to turn it into a one-byte image.
  ASSERT_TRUE(printer.WaitUntil([](const sim::SimReport& r) { return r.bytes_received == 1; }, 5s));
  host.Close();
  host = RawClient::OpenPty(slave);
  ASSERT_TRUE(printer.WaitForImage(5s));
  EXPECT_EQ(printer.ImageBytes(), Bytes({0x1B}));
  // The next job's query on the same opened line is still answered, so ending the image did not
  // swallow it.
  ASSERT_TRUE(host.Write(kBootQuery));
  EXPECT_EQ(host.Read(5, 5s), "2.05\r");
}

// A host that keeps the line open: the image ends after the idle gap.
TEST(SimPty, ImageEndsAfterTheIdleGap) {
  sim::SimConfig config;
  config.idle_gap_ms = 200;
  sim::PrinterSim printer(config);
  RawClient host = RawClient::OpenPty(printer.StartPty());
  // "ABC" begins no command, so it becomes image bytes, and with no close only the 200 ms idle gap
  // can end it.
  ASSERT_TRUE(host.Write("ABC"));
  ASSERT_TRUE(printer.WaitForImage(10s));
  EXPECT_EQ(printer.Report().images[0].ended_by, sim::ImageEnd::kIdleGap);
  EXPECT_EQ(printer.ImageBytes(), "ABC");
  ASSERT_TRUE(host.Write(kFirmwareQuery));
  EXPECT_EQ(host.Read(5, 5s), "2.17\r");
}

TEST(SimPty, ResetSequenceIsRecognisedAndABrokenOneIsImage) {
  sim::SimConfig config;
  config.idle_gap_ms = 200;
  sim::PrinterSim printer(config);
  RawClient host = RawClient::OpenPty(printer.StartPty());
  ASSERT_TRUE(host.Write(kReset));
  // A complete kReset raises resets to 1 and leaves no image in progress.
  ASSERT_TRUE(printer.WaitUntil([](const sim::SimReport& r) { return r.resets == 1; }, 5s));
  EXPECT_FALSE(printer.Report().image_in_progress);

  // Half a reset sequence that never completes is not a command.
  ASSERT_TRUE(host.Write(kReset.substr(0, 7)));
  ASSERT_TRUE(printer.WaitForImage(10s));
  // No more bytes follow the first 7, so the idle gap ends them as an image holding exactly those
  // bytes, and resets stays at 1.
  EXPECT_EQ(printer.ImageBytes(), kReset.substr(0, 7));
  EXPECT_EQ(printer.Report().resets, 1);
}

TEST(SimPty, LinksTheComPortIntoTheDataFolderAndRemovesItOnStop) {
  TempDir data;
  sim::PrinterSim printer;
  // Given a data folder and port 7, StartPty also places a symbolic link named com7 under the data
  // folder that points at the slave.
  std::string slave = printer.StartPty(data.path(), 7);
  const std::string link = data.path() + "/Quillmor/dosdevices/com7";
  EXPECT_EQ(printer.LinkPath(), link);
  // readlink adds no terminator; the zeroed buffer and the limit of one byte less keep target
  // terminated.
  char target[256] = {};
  ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), slave);

  // Opening through the link reaches the same slave, as the answered boot query shows.
  RawClient host = RawClient::OpenPty(link);
  ASSERT_TRUE(host.Write(kBootQuery));
  EXPECT_EQ(host.Read(5, 5s), "2.05\r");
  host.Close();

  printer.Stop();
  struct stat status {};
  // lstat failing means the link itself is gone after Stop, not only the slave it pointed to.
  EXPECT_NE(::lstat(link.c_str(), &status), 0);
}

TEST(SimPty, InjectedBytesReachTheHostUnasked) {
  sim::PrinterSim printer;
  RawClient host = RawClient::OpenPty(printer.StartPty());
  // Inject sends bytes to the host with no command before them.
  printer.Inject("stale\r");
  EXPECT_EQ(host.Read(6, 5s), "stale\r");
}

}  // namespace
