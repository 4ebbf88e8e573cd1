// The program loads libcups only to ask a scheduler, and a headless run asks one only for an
// IP_ name: a serial, USB or endpoint run maps none of it, whatever CUPS_SERVER says (unset is
// every machine's default), while --list-ports and an IP_ name still get the scheduler's
// TCP/IP ports. What the dynamic loader mapped is read from its own debug output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>

#include "discovery/private_cupsd.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// CUPS_SERVER unset for the test's lifetime, as on a machine nobody configured.
class DefaultScheduler {
 public:
  DefaultScheduler() {
    if (const char* value = std::getenv("CUPS_SERVER")) previous_ = value;
    ::unsetenv("CUPS_SERVER");
  }
  ~DefaultScheduler() {
    if (previous_) ::setenv("CUPS_SERVER", previous_->c_str(), 1);
  }
  DefaultScheduler(const DefaultScheduler&) = delete;
  DefaultScheduler& operator=(const DefaultScheduler&) = delete;

 private:
  std::optional<std::string> previous_;
};

// One run of the program with its own settings folder and loader log.
class LoggedRun {
 public:
  // `server`: CUPS_SERVER for the run; nullopt leaves the test's environment as it is.
  LoggedRun(std::vector<std::string> arguments, const std::optional<std::string>& server) {
    std::map<std::string, std::string> env = {{"PROGRAMDATA", data.path()},
                                              {"XDG_STATE_HOME", data / "state"},
                                              {"LD_DEBUG", "files"},
                                              {"LD_DEBUG_OUTPUT", loader / "files"}};
    if (server) env["CUPS_SERVER"] = *server;
    arguments.insert(arguments.begin(), FWDL_DOWNLOAD_BINARY);
    result = RunProgram(arguments, env);
  }
  std::string Mapped() const {
    std::string all;
    for (const auto& entry : fs::directory_iterator(loader.path())) all += ReadFileBytes(entry.path());
    return all;
  }
  bool MappedCups() const {
    const std::string mapped = Mapped();
    EXPECT_NE(mapped.find("libc.so"), std::string::npos) << "no loader output";
    return mapped.find("libcups") != std::string::npos;
  }

  TempDir data;
  TempDir loader;
  RunResult result;
};

TEST(CupsLoading, ARunWithoutASchedulerMapsNoCupsLibrary) {
  TempDir scratch;
  const LoggedRun run({"--headless", "-exit"}, scratch / "no-scheduler.sock");
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(run.result.out, "Exiting Printer Configuration.\n");
  EXPECT_FALSE(run.MappedCups()) << run.Mapped();
}

TEST(CupsLoading, AHeadlessRunInTheDefaultEnvironmentAsksNoSchedulerUnlessANameNeedsIt) {
  const DefaultScheduler unset;
  const std::vector<std::vector<std::string>> rows = {
      {"--headless", "-exit"},
      {"--headless", "-port:COM1", "-exit"},
      {"--headless", "-port:\\\\.\\COM12", "-exit"},
      // The start record resolves the port to its device.
      {"--headless", "--events=ndjson", "-port:COM1", "-exit"},
      {"--headless", "--events=ndjson", "-port:USB001", "-exit"},
      {"--headless", "--events=ndjson", "-port:127.0.0.1:9100", "-exit"},
      {"--headless", "-port:LPT1", "-exit"},
      {"--headless", "-port:/dev/ttyACM0", "-exit"},
  };
  for (const auto& arguments : rows) {
    const LoggedRun run(arguments, std::nullopt);
    EXPECT_EQ(run.result.status, 0) << arguments[arguments.size() - 2] << ": " << run.result.err;
    EXPECT_FALSE(run.MappedCups()) << arguments[arguments.size() - 2];
  }
}

TEST(CupsLoading, AnIpNameIsStillPickedAndResolvedThroughTheScheduler) {
  PrivateCupsd cupsd({PrivateCupsd::Queue{"office", "socket://127.0.0.1:9100"}});

  // The selector's item gives the stored name its spelling, as in the window.
  LoggedRun picked({"--headless", "-port:ip_127.0.0.1", "-exit"}, cupsd.SocketPath());
  EXPECT_EQ(picked.result.status, 0) << picked.result.err;
  EXPECT_TRUE(picked.MappedCups());
  const RunResult settings =
      RunProgram({FWDL_DOWNLOAD_BINARY, "--settings"},
                 {{"PROGRAMDATA", picked.data.path()}, {"XDG_STATE_HOME", picked.data / "state"}});
  EXPECT_NE(settings.out.find("\"port\": \"IP_127.0.0.1\""), std::string::npos) << settings.out;

  const LoggedRun resolved({"--headless", "--events=ndjson", "-port:IP_127.0.0.1", "-exit"}, cupsd.SocketPath());
  EXPECT_EQ(resolved.result.status, 0) << resolved.result.err;
  EXPECT_NE(resolved.result.out.find("\"device\":\"127.0.0.1:9100\""), std::string::npos) << resolved.result.out;
  EXPECT_TRUE(resolved.MappedCups());
}

TEST(CupsLoading, ListPortsLoadsItToAskTheScheduler) {
  PrivateCupsd cupsd({PrivateCupsd::Queue{"office", "socket://127.0.0.1:9100"}});
  const LoggedRun run({"--list-ports"}, cupsd.SocketPath());
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  // The machine's own devices may come first; the queue's line is the one naming it.
  bool listed = false;
  std::istringstream lines(run.result.out);
  for (std::string line; std::getline(lines, line);) {
    listed = listed || (line.starts_with("IP_127.0.0.1 ") && line.find(" network ") != std::string::npos &&
                        line.ends_with(" 127.0.0.1:9100"));
  }
  EXPECT_TRUE(listed) << run.result.out;
  EXPECT_TRUE(run.MappedCups());
}

}  // namespace
