// The program as a user runs it, with a settings path it cannot use: a FIFO, a directory, a
// folder it may not write. The run ends (a generous kill-timeout turns a hang into a failure),
// stderr names the path and the reason once, and the exit status is what it would be anyway.
// Also the warnings for misread arguments, which come on the same channel before any pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kKillAfter = 60s;
constexpr char kSetpriv[] = "/usr/bin/setpriv";

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
  return count;
}

class SettingsFaultsCli : public ::testing::Test {
 protected:
  std::map<std::string, std::string> Env() const {
    return {{"PROGRAMDATA", data.path()}, {"CUPS_SERVER", data.path() + "/no-scheduler.sock"}};
  }
  // Without devices of this machine (an empty umockdev testbed); as another user when asked,
  // for whom file modes count (tests run as root).
  RunResult Run(std::vector<std::string> args, bool asOtherUser = false) const {
    std::vector<std::string> argv = {"/usr/bin/umockdev-run", "--", FWDL_DOWNLOAD_BINARY};
    if (asOtherUser) argv.insert(argv.begin(), {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups"});
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, Env(), kKillAfter);
  }
  std::string Folder() const { return data.path() + "/Quillmor"; }

  ScopedProgramData data;
};

TEST_F(SettingsFaultsCli, AnUnusableSettingsPathIsNamedAndNothingHangs) {
  struct Row {
    const char* name;
    std::function<void(const std::string& folder, const std::string& path)> make;
    bool asOtherUser;
    std::string loadLine;  // after "<path>: "
    std::string saveLine;
  } rows[] = {
      {"FIFO", [](const std::string&, const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, false,
       "cannot read the settings: not a regular file", "cannot save the settings: not a regular file"},
      {"directory", [](const std::string&, const std::string& p) { fs::create_directory(p); }, false,
       "cannot read the settings: Is a directory", "cannot save the settings: Is a directory"},
      {"folder not writable",
       [](const std::string& folder, const std::string&) { ASSERT_EQ(::chmod(folder.c_str(), 0555), 0); }, true,
       "cannot create the settings file: Permission denied", "cannot save the settings: Permission denied"},
  };
  for (const Row& row : rows) {
    if (row.asOtherUser && (::geteuid() != 0 || !fs::exists(kSetpriv))) {
      ADD_FAILURE() << row.name << ": needs root and " << kSetpriv;
      continue;
    }
    // A checkout in a private folder (mode 0700) keeps the program out of the other user's reach.
    if (row.asOtherUser) {
      bool reachable = true;
      for (fs::path dir = fs::path(FWDL_DOWNLOAD_BINARY).parent_path(); dir != dir.root_path(); dir = dir.parent_path())
        reachable = reachable && (fs::status(dir).permissions() & fs::perms::others_exec) != fs::perms::none;
      if (!reachable) {
        std::printf("[ SKIPPED  ] %s: the program is not reachable by another user here\n", row.name);
        continue;
      }
    }
    fs::remove_all(Folder());
    fs::create_directories(Folder());
    ASSERT_EQ(::chmod(data.path().c_str(), 0755), 0);
    const std::string path = data.SettingsFile();
    row.make(Folder(), path);

    const RunResult exitRun = Run({"--headless", "-sa", "-exit"}, row.asOtherUser);
    EXPECT_EQ(exitRun.status, 0) << row.name << "\n" << exitRun.err;
    EXPECT_EQ(Count(exitRun.err, "download: " + path + ": " + row.loadLine + "\n"), 1u) << row.name << "\n" << exitRun.err;
    EXPECT_EQ(Count(exitRun.err, "download: " + path + ": " + row.saveLine + "\n"), 1u) << row.name << "\n" << exitRun.err;

    const RunResult listRun = Run({"--list-ports"}, row.asOtherUser);
    EXPECT_EQ(listRun.status, 0) << row.name << "\n" << listRun.err;
    EXPECT_EQ(listRun.err, "download: " + path + ": " + row.loadLine + "\n") << row.name;
    ::chmod(Folder().c_str(), 0755);
  }
}

TEST_F(SettingsFaultsCli, AGoodRunSaysNothingAboutTheSettings) {
  for (int run = 0; run < 2; ++run) {  // the first run creates the file, the second reads it
    const RunResult r = Run({"--headless", "-sa", "-exit"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Count(r.err, "download: "), 0u) << run << "\n" << r.err;
  }
  EXPECT_EQ(Run({"--list-ports"}).err, "");
}

TEST_F(SettingsFaultsCli, MisreadArgumentsAreWarnedOnceBeforeTheyAct) {
  const RunResult r = Run({"--headless", "-sa", "/srv/fw/x.bot", "-exitnow"});
  EXPECT_EQ(r.status, 0);
  const std::string warnings =
      "download: warning: \"/srv/fw/x.bot\" is read as -s; did you mean -readfile:/srv/fw/x.bot?\n"
      "download: warning: \"-exitnow\" is read as -exit; did you mean -exit?\n";
  EXPECT_EQ(r.err.substr(0, warnings.size()), warnings);
  EXPECT_EQ(Count(r.err, "download: "), 2u) << r.err;
}

}  // namespace
