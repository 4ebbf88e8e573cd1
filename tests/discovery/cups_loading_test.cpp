// The program loads libcups only to ask a scheduler: a run whose CUPS_SERVER names a socket
// that is not there maps none of it, and the port list of a run with a scheduler still gets
// its TCP/IP ports. What the dynamic loader mapped is read from its own debug output.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "discovery/private_cupsd.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class CupsLoading : public ::testing::Test {
 protected:
  std::map<std::string, std::string> Env(const std::string& server) const {
    return {{"PROGRAMDATA", data.path()},
            {"CUPS_SERVER", server},
            {"LD_DEBUG", "files"},
            {"LD_DEBUG_OUTPUT", loader / "files"}};
  }
  std::string Mapped() const {
    std::string all;
    for (const auto& entry : fs::directory_iterator(loader.path())) all += ReadFileBytes(entry.path());
    return all;
  }

  ScopedProgramData data;
  TempDir loader;
};

TEST_F(CupsLoading, ARunWithoutASchedulerMapsNoCupsLibrary) {
  const RunResult r = RunProgram({FWDL_DOWNLOAD_BINARY, "--headless", "-exit"}, Env(data / "no-scheduler.sock"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Exiting Printer Configuration.\n");
  const std::string mapped = Mapped();
  ASSERT_NE(mapped.find("libc.so"), std::string::npos) << "no loader output";
  EXPECT_EQ(mapped.find("libcups"), std::string::npos) << mapped;
}

TEST_F(CupsLoading, ListPortsLoadsItToAskTheScheduler) {
  PrivateCupsd cupsd({PrivateCupsd::Queue{"office", "socket://127.0.0.1:9100"}});
  const RunResult r = RunProgram({FWDL_DOWNLOAD_BINARY, "--list-ports"}, Env(cupsd.SocketPath()));
  EXPECT_EQ(r.status, 0) << r.err;
  // The machine's own devices may come first; the queue's line is the one naming it.
  bool listed = false;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    listed = listed || (line.starts_with("IP_127.0.0.1 ") && line.find(" network ") != std::string::npos &&
                        line.ends_with(" 127.0.0.1:9100"));
  }
  EXPECT_TRUE(listed) << r.out;
  EXPECT_NE(Mapped().find("libcups.so.2"), std::string::npos);
}

}  // namespace
