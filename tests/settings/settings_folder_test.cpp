// Where the settings live without PROGRAMDATA: the machine-wide folder when this user may write
// it, else the user's own folder, said once. A setgid group folder is shared: its members read
// and replace each other's file, which stays group-writable whatever their umask.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "common/diagnostics.h"
#include "settings/settings_folder.h"
#include "settings/settings_store.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kTechnician = 65534;
constexpr uid_t kOtherTechnician = 65533;
constexpr gid_t kTechnicians = 43210;  // the shared folder's group, nobody's primary group

struct CollectedLines {
  std::vector<std::string> lines;
  ScopedDiagnosticSink sink{[this](const std::string& line) { lines.push_back(line); }};
};

// Runs `body` as `uid` with exactly `groups` (the first one primary), for whom file modes count.
// Answers its exit code: 0 when every check held, else the number of the one that failed.
int AsUser(uid_t uid, const std::vector<gid_t>& groups, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(groups[0]) != 0 || ::setuid(uid) != 0) ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The machine-wide folder as the package makes it: setgid, group-writable, technicians' group.
void MakeSharedFolder(const std::string& path) {
  fs::create_directories(path);
  ASSERT_EQ(::chown(path.c_str(), 0, kTechnicians), 0);
  ASSERT_EQ(::chmod(path.c_str(), 02775), 0);
}

class SettingsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as other users needs root";
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
  }
  // A folder of its own for `user`, reachable by everyone.
  std::string HomeOf(const std::string& name, uid_t user) {
    const std::string home = root / name;
    fs::create_directories(home);
    EXPECT_EQ(::chown(home.c_str(), user, user), 0);
    return home;
  }
  TempDir root;
};

TEST_F(SettingsFolder, AMachineFolderTheUserCannotWriteGivesWayToTheUsersOwnSaidOnce) {
  struct Row {
    const char* name;
    std::function<void(const std::string& machine)> make;
    std::string what;  // the line up to the machine folder
    std::string hint;  // after the user's folder
  } rows[] = {
      {"the package's folder, not a member", MakeSharedFolder,
       "cannot write the settings folder ", " (ask for membership of the quillmor group)"},
      {"no package", [](const std::string&) {}, "cannot create the settings folder ", ""},
  };
  int index = 0;
  for (const Row& row : rows) {
    const std::string base = root / std::to_string(index++);
    const std::string machine = base + "/var/Quillmor";
    fs::create_directories(base + "/var");
    row.make(machine);
    const std::string user = HomeOf(std::to_string(index) + "-home", kTechnician) + "/.local/state/Quillmor";
    const std::string expected = row.what + machine + ": Permission denied; keeping settings in " + user + row.hint;

    EXPECT_EQ(AsUser(kTechnician, {kTechnician},
                     [&] {
                       CollectedLines collected;
                       std::string first, second;
                       const SettingsFolders folders{"", machine, user};
                       if (!ChooseSettingsFolder(folders, first) || !ChooseSettingsFolder(folders, second)) return 1;
                       if (first != user || second != user) return 2;
                       for (const auto& line : collected.lines) std::fprintf(stderr, "%s\n", line.c_str());
                       return collected.lines == std::vector<std::string>{expected} ? 0 : 3;
                     }),
              0)
        << row.name << "; expected: " << expected;
    // Made with its missing parents, each private to the user.
    for (const std::string& folder : {user, user.substr(0, user.rfind('/')), user.substr(0, user.find("/state"))})
      EXPECT_EQ(ModeOf(folder), 0700u) << row.name << " " << folder;
    EXPECT_EQ(fs::exists(machine), !row.hint.empty()) << row.name;
  }
}

TEST_F(SettingsFolder, ProgramDataWinsAndAWritableMachineFolderIsUsedSilently) {
  const std::string machine = root / "var/Quillmor";
  MakeSharedFolder(machine);
  const std::string user = HomeOf("home", kTechnician) + "/.local/state/Quillmor";
  const std::string programData = root / "programdata";
  fs::create_directories(programData);
  ASSERT_EQ(::chmod(programData.c_str(), 0777), 0);
  EXPECT_EQ(AsUser(kTechnician, {kTechnician, kTechnicians},
                   [&] {
                     CollectedLines collected;
                     std::string folder;
                     if (!ChooseSettingsFolder({"", machine, user}, folder) || folder != machine) return 1;
                     if (!ChooseSettingsFolder({programData + "/", machine, user}, folder) ||
                         folder != programData + "/Quillmor")
                       return 2;
                     return collected.lines.empty() && !fs::exists(user) ? 0 : 3;
                   }),
            0);
}

TEST_F(SettingsFolder, MembersShareOneGroupWritableFileWhateverTheirUmask) {
  const std::string programData = root / "programdata";
  MakeSharedFolder(programData + "/Quillmor");
  ScopedEnv env("PROGRAMDATA", programData);
  const std::string file = programData + "/Quillmor/SettingsDownload";
  for (const uid_t user : {kTechnician, kOtherTechnician}) {
    fs::create_directories(root / ("state-" + std::to_string(user)));
    ASSERT_EQ(::chown((root / ("state-" + std::to_string(user))).c_str(), user, user), 0);
  }
  const auto member = [&](const char16_t* expectedPort, const char16_t* newPort) {
    return [=, this] {
      ::umask(077);
      ::setenv("XDG_STATE_HOME", (root / ("state-" + std::to_string(::getuid()))).c_str(), 1);
      CollectedLines collected;
      SettingsStore store;
      const bool loaded = store.Load(kSettingsFileName);
      // The other member's port is read (and kept in the file) but not used by this run.
      const Text stored = store.WithheldPort().value_or(store.GetPortName());
      if (expectedPort ? !loaded || stored != expectedPort : loaded) return 1;
      store.SetPortName(newPort);
      if (!store.Save(kSettingsFileName)) return 3;
      if (ModeOf(file) != 0664) return 2;
      for (const auto& line : collected.lines) std::fprintf(stderr, "%s\n", line.c_str());
      return collected.lines.empty() ? 0 : 4;
    };
  };
  ASSERT_EQ(AsUser(kTechnician, {kTechnician, kTechnicians}, member(nullptr, u"COM3")), 0);
  ASSERT_EQ(AsUser(kOtherTechnician, {kOtherTechnician, kTechnicians}, member(u"COM3", u"COM4")), 0);
  ASSERT_EQ(AsUser(kTechnician, {kTechnician, kTechnicians}, member(u"COM4", u"COM5")), 0);

  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(st.st_gid, kTechnicians);
  EXPECT_EQ(st.st_uid, kTechnician);
}

}  // namespace
