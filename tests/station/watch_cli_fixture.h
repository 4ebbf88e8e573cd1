#pragma once
// A station run of the built program against simulated printers, as a user starts it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "printer_sim.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace watch_cli {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Longer than any bound of these runs: a run still going then is one that never ends.
inline constexpr auto kNeverEnds = 120s;

inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kNeverEnds) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The event lines of one kind in an NDJSON stream.
inline std::vector<std::string> Events(const std::string& stream, const std::string& name) {
  std::vector<std::string> lines;
  const std::string tag = "\"event\":\"" + name + "\"";
  size_t at = 0;
  for (size_t end; (end = stream.find('\n', at)) != std::string::npos; at = end + 1)
    if (stream.substr(at, end - at).find(tag) != std::string::npos) lines.push_back(stream.substr(at, end - at));
  return lines;
}

inline size_t Count(const std::string& stream, const std::string& name) { return Events(stream, name).size(); }

class WatchCli : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(data / "locks"); }

  std::map<std::string, std::string> Env() const {
    return {{"PROGRAMDATA", data.path()},
            {"CUPS_SERVER", data.path() + "/no-scheduler.sock"},
            {"QUILLMOR_LOCK_FOLDER", data / "locks"}};
  }
  std::vector<std::string> Command(std::vector<std::string> watchArgs) {
    std::string bytes(3000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    WriteFileBytes(data / "image.bot", bytes);
    watchArgs.insert(watchArgs.begin(), FWDL_DOWNLOAD_BINARY);
    for (const char* arg : {"--events=ndjson", "-flash", "-exit"}) watchArgs.push_back(arg);
    watchArgs.push_back("-readfile:" + data / "image.bot");
    return watchArgs;
  }

  // A printer that has been flashed stays on its port: the station keeps asking it (idle
  // port) and never flashes it again.
  static void AskedAgainWithoutAFlash(sim::PrinterSim& printer) {
    ASSERT_TRUE(printer.WaitForImages(1, kNeverEnds));
    const int asked = printer.Report().boot_loader_rev_queries;
    ASSERT_TRUE(WaitUntil([&] { return printer.Report().boot_loader_rev_queries >= asked + 3; }));
    EXPECT_EQ(printer.Report().images.size(), 1u);
  }

  ScopedProgramData data;
};

}  // namespace watch_cli
