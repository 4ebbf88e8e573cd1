// A station run of the built program: simulated printers that arrive, leave and come back on
// ptys linked as COM names and on 127.0.0.1. Each is flashed exactly once.
#include <signal.h>

#include "watch_cli_fixture.h"

namespace {

using namespace watch_cli;

TEST_F(WatchCli, ThreePrintersInSequenceOnOnePortEachFlashedOnce) {
  ChildProcess program(Command({"--watch", "--ports=COM3", "--watch-interval=0.1", "--watch-count=3"}), Env());
  for (size_t i = 0; i < 3; ++i) {
    sim::PrinterSim printer;
    printer.StartPty(data.path(), 3);
    ASSERT_TRUE(WaitUntil([&] { return Count(program.Stdout(), "result") == i + 1; })) << program.Stderr();
    if (i == 2) break;  // the third job ends the station
    AskedAgainWithoutAFlash(printer);
    printer.Stop();
    ASSERT_TRUE(WaitUntil([&] { return Count(program.Stdout(), "printer_left") == i + 1; })) << program.Stdout();
    EXPECT_EQ(printer.Report().images.size(), 1u);
  }
  ASSERT_EQ(program.Wait(kNeverEnds), 0) << program.Stderr();
  const std::string out = program.Stdout();
  EXPECT_EQ(Count(out, "printer_arrived"), 3u);
  const std::vector<std::string> results = Events(out, "result");
  ASSERT_EQ(results.size(), 3u);
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_NE(results[i].find("\"outcome\":\"ok\""), std::string::npos) << results[i];
    EXPECT_NE(results[i].find("\"port\":\"COM3\""), std::string::npos) << results[i];
    EXPECT_NE(results[i].find("\"job\":" + std::to_string(i + 1) + "}"), std::string::npos) << results[i];
  }
  // The summary (on standard error, the events having standard output) and the totals.
  EXPECT_NE(program.Stderr().find("done 3  failed 0"), std::string::npos) << program.Stderr();
}

TEST_F(WatchCli, TwoAtOnceOverPtyAndTcpAndTheNextOneAtTheFreedPort) {
  sim::PrinterSim onPty;
  onPty.StartPty(data.path(), 4);
  auto onTcp = std::make_unique<sim::PrinterSim>();
  const uint16_t tcpPort = onTcp->StartTcp();
  const std::string endpoint = "127.0.0.1:" + std::to_string(tcpPort);
  ChildProcess program(
      Command({"--watch", "--ports=COM4," + endpoint, "--watch-interval=0.1", "--watch-count=3"}), Env());
  ASSERT_TRUE(WaitUntil([&] { return Count(program.Stdout(), "result") == 2; })) << program.Stderr();
  AskedAgainWithoutAFlash(*onTcp);
  AskedAgainWithoutAFlash(onPty);

  onTcp.reset();
  ASSERT_TRUE(WaitUntil([&] { return Count(program.Stdout(), "printer_left") == 1; })) << program.Stdout();
  EXPECT_NE(Events(program.Stdout(), "printer_left")[0].find(endpoint), std::string::npos);
  sim::PrinterSim next;
  ASSERT_EQ(next.StartTcp(tcpPort), tcpPort);
  ASSERT_EQ(program.Wait(kNeverEnds), 0) << program.Stderr();
  EXPECT_EQ(next.Report().images.size(), 1u);
  EXPECT_EQ(onPty.Report().images.size(), 1u);
  const std::string out = program.Stdout();
  EXPECT_EQ(Count(out, "printer_arrived"), 3u);
  EXPECT_EQ(Count(out, "result"), 3u);
  EXPECT_NE(Events(out, "result").back().find(endpoint), std::string::npos);
}

TEST_F(WatchCli, SilentPortIsWaitingNotFailedAndCtrlCEndsTheStation) {
  sim::SimConfig config;
  config.faults.silent = true;
  sim::PrinterSim silent(config);
  silent.StartPty(data.path(), 5);
  ChildProcess program(Command({"--watch", "--ports=COM5,COM6", "--watch-interval=0.1"}), Env());
  // Several rounds of questions to a port that answers nothing and one with no device.
  ASSERT_TRUE(WaitUntil([&] { return silent.Report().boot_loader_rev_queries >= 3; }));
  program.Signal(SIGINT);
  ASSERT_EQ(program.Wait(kNeverEnds), 0) << program.Stderr();
  EXPECT_EQ(Count(program.Stdout(), "printer_arrived"), 0u);
  EXPECT_TRUE(silent.Report().images.empty());
  // No failure told about either port: the stop and the summary only.
  const std::string err = program.Stderr();
  EXPECT_EQ(err.find("COM5"), std::string::npos) << err;
  EXPECT_EQ(err.find("COM6"), std::string::npos) << err;
  EXPECT_NE(err.find("Stopping: no printer is started from now on"), std::string::npos) << err;
  EXPECT_NE(err.find("No printer arrived.\ndone 0  failed 0  0/h\n"), std::string::npos) << err;
}

}  // namespace
