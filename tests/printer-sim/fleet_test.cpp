// Many simulated printers at once: consecutive COM links and consecutive TCP ports.
#include "fleet.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "options.h"
#include "printer-sim/raw_client.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Three pty printers numbered from com 5 each get a symlink com5, com6, com7 under the data
// folder. Each link points at the same slave path that fleet.where and SlavePath() report.
TEST(Fleet, PtysLinkedAsConsecutiveComNames) {
  TempDir data;
  sim::FleetPlan plan;
  plan.count = 3;
  plan.data_folder = data.path();
  plan.first_com = 5;
  sim::Fleet fleet = sim::StartFleet(plan, {});
  ASSERT_EQ(fleet.printers.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const std::string link = data.path() + "/Quillmor/dosdevices/com" + std::to_string(5 + i);
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), fleet.where[i]);
    EXPECT_EQ(fleet.printers[i]->SlavePath(), fleet.where[i]);
  }
  fleet.printers.clear();
  // Dropping the printers removes their links.
  EXPECT_FALSE(std::filesystem::exists(data.path() + "/Quillmor/dosdevices/com5"));
}

// TCP printers take consecutive ports from the first one's. Each gets an image of "@image" plus
// 100 + i bytes, so printer 2 receives 6 + 102 = 108 bytes.
TEST(Fleet, ListenersOnConsecutivePortsEachTakingItsOwnImage) {
  sim::FleetPlan plan;
  plan.count = 4;
  plan.tcp = true;
  sim::Fleet fleet = sim::StartFleet(plan, {});
  ASSERT_EQ(fleet.printers.size(), 4u);
  const uint16_t first = fleet.printers[0]->Port();
  for (uint16_t i = 0; i < 4; ++i) {
    EXPECT_EQ(fleet.printers[i]->Port(), first + i);
    EXPECT_EQ(fleet.where[i], "tcp 127.0.0.1:" + std::to_string(first + i));
    // host is destroyed at the end of each pass, closing its connection.
    auto host = simtest::RawClient::ConnectTcp(static_cast<uint16_t>(first + i));
    host.Write("@image" + std::string(100 + i, 'x'));
  }
  for (uint16_t i = 0; i < 4; ++i) {
    ASSERT_TRUE(fleet.printers[i]->WaitForImage(10000ms));
    EXPECT_EQ(fleet.printers[i]->Report().images[0].length, 106u + i);
  }

  // A run that cannot have its first port fails whole.
  plan.first_port = first;
  // first_port is now held by the running fleet, so StartFleet throws instead of starting on other
  // ports.
  EXPECT_THROW(sim::StartFleet(plan, {}), std::runtime_error);
}

TEST(Fleet, Options) {
  sim::Options options;
  // A value may follow as the next argument or after '='.
  EXPECT_EQ(sim::ParseOptions({"--tcp", "--count", "8", "--port=4000"}, &options), "");
  EXPECT_EQ(options.count, 8);
  EXPECT_EQ(options.port, 4000);
  for (const auto& [args, error] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--count", "0"}, "bad value for --count: 0"},
           {{"--port", "7"}, "--port works only with --tcp"},
           {{"--tcp", "--port", "70000"}, "bad value for --port: 70000"}}) {
    sim::Options rejected;
    EXPECT_EQ(sim::ParseOptions(args, &rejected), error) << args.front();
  }
}

}  // namespace
