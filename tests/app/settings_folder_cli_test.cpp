// The program run by a user who may not write the machine-wide settings folder, without
// PROGRAMDATA: one line says where the settings are kept instead, and the next run reads them
// from there. Runs as another user (tests run as root, who may write anywhere); the machine's
// own /var/lib is only looked at, never changed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "settings/settings_store.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kSetpriv[] = "/usr/bin/setpriv";
constexpr char kMachineFolder[] = "/var/lib/Quillmor";
constexpr uid_t kUser = 65534;

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
  return count;
}

bool ReachableByOthers(fs::path path) {
  for (fs::path dir = path.parent_path(); dir != dir.root_path(); dir = dir.parent_path())
    if ((fs::status(dir).permissions() & fs::perms::others_exec) == fs::perms::none) return false;
  return true;
}

TEST(SettingsFolderCli, AUserWhoCannotWriteTheMachineFolderKeepsSettingsInTheirOwn) {
  if (::geteuid() != 0 || !fs::exists(kSetpriv)) GTEST_SKIP() << "needs root and " << kSetpriv;
  if (!ReachableByOthers(FWDL_DOWNLOAD_BINARY)) GTEST_SKIP() << "the program is not reachable by another user here";
  const bool packaged = fs::exists(kMachineFolder);
  if (packaged && (fs::status(kMachineFolder).permissions() & fs::perms::others_write) != fs::perms::none)
    GTEST_SKIP() << kMachineFolder << " is writable by everyone here";

  TempDir root;
  ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
  const std::string home = root / "home";
  const std::string state = root / "state";
  for (const std::string& folder : {home, state}) {
    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), kUser, kUser), 0);
  }
  struct Row {
    const char* name;
    std::string xdgStateHome;
    std::string expectedFolder;
  } rows[] = {
      {"default", "", home + "/.local/state/Quillmor"},
      {"XDG_STATE_HOME", state, state + "/Quillmor"},
      {"relative XDG_STATE_HOME, ignored", "state", home + "/.local/state/Quillmor"},
  };
  for (const Row& row : rows) {
    fs::remove_all(home + "/.local");
    const std::map<std::string, std::string> env = {{"PROGRAMDATA", ""},
                                                    {"HOME", home},
                                                    {"XDG_STATE_HOME", row.xdgStateHome},
                                                    {"CUPS_SERVER", root / "no-scheduler.sock"}};
    const auto run = [&](std::vector<std::string> args) {
      std::vector<std::string> argv = {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups",
                                       "/usr/bin/umockdev-run", "--", FWDL_DOWNLOAD_BINARY, "--headless", "-sa"};
      argv.insert(argv.end(), args.begin(), args.end());
      return RunProgram(argv, env, 60s);
    };
    const std::string line = std::string("download: ") +
                             (packaged ? "cannot write the settings folder " : "cannot create the settings folder ") +
                             kMachineFolder + ": Permission denied; keeping settings in " + row.expectedFolder +
                             (packaged ? " (ask for membership of the quillmor group)" : "") + "\n";

    const RunResult first = run({"-port:COM5", "-exit"});
    EXPECT_EQ(first.status, 0) << row.name << "\n" << first.err;
    EXPECT_EQ(Count(first.err, "download: "), 1u) << row.name << "\n" << first.err;
    EXPECT_EQ(Count(first.err, line), 1u) << row.name << "\n" << first.err;

    // The second run keeps the port only if it read the file where the first one left it.
    const RunResult second = run({"-exit"});
    EXPECT_EQ(second.err.rfind(line, 0), 0u) << row.name << "\n" << second.err;
    EXPECT_EQ(Count(second.err, "download: "), 1u) << row.name << "\n" << second.err;
    SettingsStore stored;
    const std::string bytes = ReadFileBytes(row.expectedFolder + "/SettingsDownload");
    EXPECT_TRUE(stored.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) << row.name;
    EXPECT_EQ(stored.GetPortName(), u"COM5") << row.name;
  }
}

}  // namespace
