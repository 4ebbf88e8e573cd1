/*
 * Checks the printer simulator over TCP, where each connection is one session and closing it ends
 * the image it carried. Queries are answered as on a line, but no line settings are recorded and a
 * speed switch is never checked.
 */
#include <gtest/gtest.h>

#include "printer-sim/raw_client.h"
#include "printer_sim.h"

namespace {

using namespace std::chrono_literals;
using simtest::Bytes;
using simtest::RawClient;

TEST(SimTcp, EachConnectionIsAJobAndTheImageEndsWithIt) {
  sim::PrinterSim printer;
  // A zero port is treated as a failed start.
  uint16_t port = printer.StartTcp();
  ASSERT_NE(port, 0);

  for (int job = 1; job <= 2; ++job) {
    SCOPED_TRACE(job);
    RawClient host = RawClient::ConnectTcp(port);
    ASSERT_TRUE(host.Write(Bytes({0x00, 0x02, 0x42})));
    EXPECT_EQ(host.Read(5, 5s), "2.05\r");
    ASSERT_TRUE(host.Write(Bytes({0x05, 0x15})));
    // With default Answers the revision reply is a 15-character text widened to 30 bytes, so a
    // read of 30 takes exactly all of it.
    EXPECT_EQ(host.Read(30, 5s), sim::RevisionAnswerBytes(sim::Answers()));
    // A speed change means nothing on TCP: recorded, never checked.
    ASSERT_TRUE(host.Write(Bytes({0x02, 0x48, 0x73})));
    std::string image = "image number " + std::to_string(job) + std::string(5000, char(job));
    ASSERT_TRUE(host.Write(image));
    host.Close();
    // WaitForImages counts images over the sim's whole life, so job 2 waits for the second one.
    ASSERT_TRUE(printer.WaitForImages(size_t(job), 10s));

    sim::SimReport report = printer.Report();
    const sim::ImageRecord& last = report.images.back();
    EXPECT_EQ(last.length, image.size());
    EXPECT_EQ(last.sha256_hex, sim::Sha256Hex(image));
    EXPECT_EQ(last.ended_by, sim::ImageEnd::kHostClosed);
    EXPECT_FALSE(last.line.has_value());
    EXPECT_EQ(report.sessions, job);
    EXPECT_FALSE(report.LastSpeedSwitchHonoured().has_value());
  }
  for (const sim::Chunk& chunk : printer.Chunks()) EXPECT_FALSE(chunk.line.has_value());
}

}  // namespace
