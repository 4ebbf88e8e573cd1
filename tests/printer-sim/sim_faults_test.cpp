/*
 * Drives PrinterSim's fault settings against a RawClient host on a pty or over TCP. It covers
 * silent and unanswered queries, late, split and truncated answers, XOFF bursts and holds, a sim
 * that stops reading, hang-ups and closes after a number of image bytes, paced reading, and
 * chatter sent without being asked. Each test builds its config from Quick(), starts the sim,
 * plays the host, and checks Report(), Events() or ImageBytes(). SetFaults changes the faults of a
 * running sim, which several tests use to lift a fault midway.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "printer-sim/raw_client.h"
#include "printer_sim.h"

namespace {

using namespace std::chrono_literals;
using simtest::Bytes;
using simtest::RawClient;
using simtest::kBootQuery;
using simtest::kFirmwareQuery;
using simtest::kFlashQuery;

// '@' then letters picked by position, so Image(4) is "@bcd".
std::string Image(size_t size) {
  std::string image = "@";
  while (image.size() < size) image += char('a' + image.size() % 26);
  return image;
}

// Short idle and settle times keep each test fast.
sim::SimConfig Quick() {
  sim::SimConfig config;
  config.idle_gap_ms = 300;
  config.closed_settle_ms = 50;
  return config;
}

TEST(SimFaults, SilenceAndSingleUnansweredQueries) {
  sim::SimConfig config = Quick();
  config.faults.answer[sim::Query::kFlashId].unanswered = true;
  sim::PrinterSim printer(config);
  RawClient host = RawClient::OpenPty(printer.StartPty());

  ASSERT_TRUE(host.Write(kBootQuery));
  // The default boot loader answer.
  EXPECT_EQ(host.Read(5, 5s), "2.05\r");
  ASSERT_TRUE(host.Write(kFlashQuery));
  ASSERT_TRUE(host.Write(kFirmwareQuery));
  // The flash query gets nothing, so the next five bytes are the firmware answer.
  EXPECT_EQ(host.Read(5, 5s), "2.17\r") << "only the firmware query is answered";

  sim::Faults silent;
  silent.silent = true;
  printer.SetFaults(silent);
  ASSERT_TRUE(host.Write(kBootQuery));
  // Waiting for the second boot query to be counted proves it was heard before checking that no
  // answer came.
  ASSERT_TRUE(printer.WaitUntil([](const sim::SimReport& r) { return r.boot_loader_rev_queries == 2; }, 5s));
  EXPECT_EQ(host.Read(1, 200ms), "");

  // Heard but unanswered: the queries are still recorded.
  sim::SimReport report = printer.Report();
  EXPECT_EQ(report.flash_id_queries, 1);
  EXPECT_EQ(report.firmware_rev_queries, 1);
  EXPECT_TRUE(report.images.empty());
  // Queries alone never start an image.
  EXPECT_FALSE(report.image_in_progress);
}

TEST(SimFaults, LateSplitAndTruncatedAnswers) {
  sim::SimConfig config = Quick();
  config.faults.answer[sim::Query::kBootLoaderRev].delay_ms = 400;
  config.faults.answer[sim::Query::kFlashId].split_at = 3;
  config.faults.answer[sim::Query::kFlashId].split_pause_ms = 400;
  config.faults.answer[sim::Query::kFirmwareRev].truncate_to = 3;
  sim::PrinterSim printer(config);
  RawClient host = RawClient::OpenPty(printer.StartPty());

  ASSERT_TRUE(host.Write(kBootQuery));
  // The 400 ms delay outlasts this 50 ms look, then the full answer comes.
  EXPECT_EQ(host.Read(1, 50ms), "") << "the answer comes late";
  EXPECT_EQ(host.Read(5, 5s), "2.05\r");

  ASSERT_TRUE(host.Write(kFlashQuery));
  // The flash answer splits after 3 bytes: "28F", a 400 ms pause, then "160\r".
  EXPECT_EQ(host.Read(3, 5s), "28F");
  EXPECT_EQ(host.Read(1, 50ms), "") << "a pause after the first part";
  EXPECT_EQ(host.Read(4, 5s), "160\r");

  ASSERT_TRUE(host.Write(kFirmwareQuery));
  // truncate_to 3 sends only "2.1", so the read for five bytes ends at its 300 ms wait.
  EXPECT_EQ(host.Read(5, 300ms), "2.1");
}

TEST(SimFaults, XoffBurstsReachTheHostAndTheImageStaysWhole) {
  sim::SimConfig config = Quick();
  config.faults.xoff_every = 100;
  config.faults.xoff_hold_ms = 100;
  sim::PrinterSim printer(config);
  RawClient host = RawClient::OpenPty(printer.StartPty());
  const std::string image = Image(250);
  ASSERT_TRUE(host.Write(image));
  // With 250 bytes and a burst every 100, bursts come at 100 and 200; each is XOFF and, after the
  // 100 ms hold, XON, so four bytes.
  EXPECT_EQ(host.Read(4, 5s), "\x13\x11\x13\x11");
  host.Close();
  ASSERT_TRUE(printer.WaitForImage(10s));

  sim::SimReport report = printer.Report();
  EXPECT_EQ(report.xoff_bursts, 2);
  EXPECT_EQ(report.images[0].sha256_hex, sim::Sha256Hex(image));
  std::vector<uint64_t> xoff_at;
  for (const sim::Event& event : printer.Events()) {
    if (event.kind == sim::EventKind::kXoffSent) xoff_at.push_back(event.image_length);
  }
  // Events record the image length when each XOFF went out.
  EXPECT_EQ(xoff_at, (std::vector<uint64_t>{100, 200}));
}

TEST(SimFaults, XoffForeverStopsAtTheThresholdUntilCleared) {
  sim::SimConfig config = Quick();
  config.faults.xoff_forever_after = 40;
  sim::PrinterSim printer(config);
  RawClient host = RawClient::OpenPty(printer.StartPty());
  const std::string image = Image(100);
  ASSERT_TRUE(host.Write(image));
  EXPECT_EQ(host.Read(1, 5s), "\x13");
  EXPECT_EQ(host.Read(1, 300ms), "") << "no XON follows";
  sim::SimReport report = printer.Report();
  // At the 40-byte threshold the sim sends XOFF and holds. The image stays in progress with
  // exactly 40 bytes, because a held line does not count as idle.
  EXPECT_TRUE(report.image_in_progress) << "a held line is no idle line";
  EXPECT_EQ(report.image_bytes_so_far, 40u);

  printer.SetFaults({});
  // Clearing the faults sends the XON and reading resumes.
  EXPECT_EQ(host.Read(1, 5s), "\x11");
  host.Close();
  ASSERT_TRUE(printer.WaitForImage(10s));
  EXPECT_EQ(printer.Report().images[0].length, image.size());
}

// A sim that stops reading fills the pty: the host's writes stop going through.
TEST(SimFaults, RefusingToReadBlocksTheHost) {
  sim::SimConfig config = Quick();
  config.faults.stop_reading_after = 0;
  sim::PrinterSim printer(config);
  RawClient host = RawClient::OpenPty(printer.StartPty());
  const std::string image = Image(1 << 20);
  // 1 MiB is more than the pty can buffer once the sim stops reading, so WriteSome returns a
  // partial count after 500 ms.
  long written = host.WriteSome(image, 500ms);
  EXPECT_GT(written, 0);
  EXPECT_LT(written, long(image.size()));
  ASSERT_TRUE(printer.WaitUntil([](const sim::SimReport& r) { return r.stopped_reading; }, 5s));
  // The sim counts exactly one image byte before it stops reading.
  EXPECT_EQ(printer.Report().image_bytes_so_far, 1u);

  printer.SetFaults({});
  // Sending from the first unwritten byte onward; the matching digest proves nothing was lost or
  // doubled.
  ASSERT_TRUE(host.Write(image.substr(size_t(written))));
  host.Close();
  ASSERT_TRUE(printer.WaitForImage(10s));
  EXPECT_EQ(printer.Report().images[0].sha256_hex, sim::Sha256Hex(image));
}

TEST(SimFaults, HangUpAfterImageBytesOnAPty) {
  sim::SimConfig config = Quick();
  config.faults.hangup_after = 300;
  sim::PrinterSim printer(config);
  RawClient host = RawClient::OpenPty(printer.StartPty());
  ASSERT_TRUE(host.Write(Image(1000)));
  ASSERT_TRUE(printer.WaitForImage(10s));

  sim::SimReport report = printer.Report();
  EXPECT_TRUE(report.hung_up);
  EXPECT_EQ(report.images[0].length, 300u);
  EXPECT_EQ(report.images[0].ended_by, sim::ImageEnd::kHangUp);
  // The hang-up at 300 bytes keeps exactly the first 300 bytes and ends the image with kHangUp.
  // Later host writes fail with EIO.
  EXPECT_EQ(printer.ImageBytes(), Image(1000).substr(0, 300));
  EXPECT_EQ(host.WriteSome("more", 1s), -1);
  EXPECT_EQ(host.LastError(), EIO);
}

TEST(SimFaults, HangUpAfterImageBytesOnTcpResetsOnlyThatConnection) {
  sim::SimConfig config = Quick();
  config.faults.hangup_after = 300;
  sim::PrinterSim printer(config);
  uint16_t port = printer.StartTcp();
  {
    RawClient host = RawClient::ConnectTcp(port);
    ASSERT_TRUE(host.Write(Image(1000)));
    ASSERT_TRUE(printer.WaitForImage(10s));
    // After the reset, Read sees end of stream or an error and returns nothing.
    EXPECT_EQ(host.Read(1, 2s), "");
    EXPECT_EQ(host.WriteSome("more", 1s), -1);
  }
  EXPECT_EQ(printer.Report().images[0].length, 300u);

  // Only that connection was reset; the listener still accepts, and a new host gets answers.
  RawClient next = RawClient::ConnectTcp(port);
  ASSERT_TRUE(next.Write(kBootQuery));
  EXPECT_EQ(next.Read(5, 5s), "2.05\r");
}

// Paced by the line's speed or by a set rate, every byte arrives and counts.
TEST(SimFaults, PacedReadingKeepsTheImageWhole) {
  struct Row {
    bool pace_by_line;
    std::optional<double> rate;
    uint32_t host_baud;
  } rows[] = {{true, std::nullopt, 460800}, {false, 200000.0, 19200}};
  for (const Row& row : rows) {
    sim::SimConfig config = Quick();
    config.faults.pace = row.pace_by_line;
    config.faults.pace_bytes_per_second = row.rate;
    sim::PrinterSim printer(config);
    RawClient host = RawClient::OpenPty(printer.StartPty(), row.host_baud);
    const std::string image = Image(8000);
    ASSERT_TRUE(host.Write(image));
    host.Close();
    ASSERT_TRUE(printer.WaitForImage(10s));
    EXPECT_EQ(printer.Report().images[0].sha256_hex, sim::Sha256Hex(image)) << row.host_baud;
  }
}

// A printer's own close: the host sees the end of the stream, then a reset for what it
// sends after it; the image holds the bytes before the close.
TEST(SimFaults, CloseInOrderOnTcpEndsTheStreamThenRefusesMore) {
  sim::SimConfig config = Quick();
  config.faults.close_after = 300;
  sim::PrinterSim printer(config);
  RawClient host = RawClient::ConnectTcp(printer.StartTcp());
  ASSERT_TRUE(host.Write(Image(1000)));
  ASSERT_TRUE(printer.WaitForImage(10s));
  EXPECT_EQ(host.Read(1, 2s), "");
  long more = 0;
  // A write made right after the close can still be accepted, so it retries up to 50 times until
  // the reset makes one fail.
  for (int i = 0; i < 50 && more >= 0; ++i) more = host.WriteSome("more", 100ms);
  EXPECT_EQ(more, -1);
  const sim::SimReport report = printer.Report();
  EXPECT_TRUE(report.hung_up);
  EXPECT_EQ(report.images[0].length, 300u);
}

// Chatter comes unasked and keeps coming, on either line; queries are still answered.
TEST(SimFaults, ChatterNeverStops) {
  for (bool tcp : {false, true}) {
    sim::SimConfig config = Quick();
    config.faults.chatter_every_ms = 10;
    sim::PrinterSim printer(config);
    RawClient host = tcp ? RawClient::ConnectTcp(printer.StartTcp()) : RawClient::OpenPty(printer.StartPty());
    // With chatter every 10 ms the host reads "BUSY\r\n" repeatedly without asking; a second
    // 60-byte read shows it keeps coming.
    const std::string first = host.Read(60, 5s);
    EXPECT_EQ(first.substr(0, 12), "BUSY\r\nBUSY\r\n") << tcp;
    EXPECT_EQ(host.Read(60, 5s).size(), 60u) << tcp;
    ASSERT_TRUE(host.Write(kBootQuery));
    // The boot answer arrives mixed into the chatter, so it is searched for in up to 400 bytes.
    EXPECT_NE(host.Read(400, 1s).find("2.05\r"), std::string::npos) << tcp;
  }
}

}  // namespace
