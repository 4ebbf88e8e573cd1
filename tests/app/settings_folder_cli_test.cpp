// The program run by a user who may not write the machine-wide settings folder, without
// PROGRAMDATA: one line says where the settings are kept instead, and the next run reads them
// from there, without a word. Runs as another user (tests run as root, who may write anywhere),
// on a machine folder of the test's own.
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

  TempDir root;
  ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
  const std::string home = root / "home";
  const std::string state = root / "state";
  struct Row {
    const char* name;
    bool packaged;  // the machine folder exists as the package makes it
    std::string xdgStateHome;
    std::string expectedFolder;
  } rows[] = {
      {"package, default", true, "", home + "/.local/state/Quillmor"},
      {"package, XDG_STATE_HOME", true, state, state + "/Quillmor"},
      {"package, relative XDG_STATE_HOME, ignored", true, "state", home + "/.local/state/Quillmor"},
      {"no package", false, "", home + "/.local/state/Quillmor"},
  };
  for (const Row& row : rows) {
    // The machine folder is the test's own: whatever this machine has in /var/lib counts for nothing.
    const std::string machineData = root / "var-lib";
    const std::string machine = machineData + "/Quillmor";
    for (const std::string& folder : {home, state, machineData}) {
      fs::remove_all(folder);
      fs::create_directories(folder);
      ASSERT_EQ(::chown(folder.c_str(), folder == machineData ? 0 : kUser, folder == machineData ? 0 : kUser), 0);
    }
    if (row.packaged) {
      fs::create_directories(machine);
      ASSERT_EQ(::chown(machine.c_str(), 0, 43210), 0);
      ASSERT_EQ(::chmod(machine.c_str(), 02775), 0);
    }
    const std::map<std::string, std::string> env = {{"PROGRAMDATA", ""},
                                                    {"QUILLMOR_MACHINE_DATA", machineData},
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
                             (row.packaged ? "cannot write the settings folder " : "cannot create the settings folder ") +
                             machine + ": Permission denied; keeping settings in " + row.expectedFolder +
                             (row.packaged ? " (ask for membership of the quillmor group)" : "") + "\n";

    // Commands that only read say nothing, and leave the notice to the first run that keeps settings.
    for (const char* readOnly : {"--settings", "--list-ports"}) {
      const RunResult quiet = run({readOnly});
      EXPECT_EQ(quiet.status, 0) << row.name << " " << readOnly << "\n" << quiet.err;
      EXPECT_EQ(Count(quiet.err, "download: "), 0u) << row.name << " " << readOnly << "\n" << quiet.err;
    }

    const RunResult first = run({"-port:COM5", "-exit"});
    EXPECT_EQ(first.status, 0) << row.name << "\n" << first.err;
    EXPECT_EQ(Count(first.err, "download: "), 1u) << row.name << "\n" << first.err;
    EXPECT_EQ(first.err.rfind(line, 0), 0u) << row.name << "\n" << first.err;

    // Said once per user: the second run is silent, and keeps the port only if it read the
    // file where the first one left it.
    const RunResult second = run({"-exit"});
    EXPECT_EQ(Count(second.err, "download: "), 0u) << row.name << "\n" << second.err;
    SettingsStore stored;
    const std::string bytes = ReadFileBytes(row.expectedFolder + "/SettingsDownload");
    EXPECT_TRUE(stored.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) << row.name;
    EXPECT_EQ(stored.GetPortName(), u"COM5") << row.name;
    EXPECT_EQ(fs::exists(machine), row.packaged) << row.name;
  }
}

}  // namespace
