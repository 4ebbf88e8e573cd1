// Which stored port and boot file a run takes from a settings file others could have written:
// who those others are, and the user's own last choices kept in the private folder.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "common/diagnostics.h"
#include "platform/files.h"
#include "settings/settings_store.h"
#include "settings/settings_trust.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The expected messages name this uid by its account, nobody.
constexpr uid_t kTechnician = 65534;
constexpr uid_t kOtherTechnician = 65533;
// The messages print this group as gid 43210, with no name for it.
constexpr gid_t kTechnicians = 43210;

// The child sets its supplementary groups, then its primary group, then its uid; once the uid is
// no longer root the first two calls would fail. Any failure exits 100, otherwise body's return is
// the exit code, so it must stay within 0..255; a child ended by a signal answers -1.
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

class SettingsTrust : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as other users needs root";
    // The temporary root must be enterable by the uids the tests switch to.
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
  }
  // The mode is set after the owner, as chown may clear a set-group-ID bit such as the one in
  // 02775.
  std::string Folder(const std::string& name, uid_t owner, gid_t group, mode_t mode) {
    const std::string path = root / name;
    fs::create_directories(path);
    EXPECT_EQ(::chown(path.c_str(), owner, group), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  }
  TempDir root;
};

TEST_F(SettingsTrust, OtherWritersAreTheOwnersAndWriteBitsOnThePathAndAboveIt) {
  const std::string own = Folder("own", 0, 0, 0755);
  const std::string shared = Folder("shared", 0, kTechnicians, 02775);
  const std::string sticky = Folder("sticky", 0, 0, 01777);
  const std::string members = Folder("members", kTechnician, kTechnician, 0755);
  WriteFileBytes(own + "/plain", "");
  WriteFileBytes(own + "/group-writable", "");
  ASSERT_EQ(::chmod((own + "/group-writable").c_str(), 0664), 0);
  WriteFileBytes(own + "/theirs", "");
  ASSERT_EQ(::chown((own + "/theirs").c_str(), kTechnician, kTechnician), 0);
  // The sticky folder is world-writable, but its sticky bit keeps others from replacing root's
  // file in it, so that row expects nobody.
  WriteFileBytes(sticky + "/mine", "");
  // The row through this link expects the target folder to be named, not the link.
  ASSERT_EQ(::symlink(shared.c_str(), (own + "/link-to-shared").c_str()), 0);

  const struct {
    std::string path;
    std::string writers;  // empty: nobody
  } rows[] = {
      {own + "/plain", ""},
      {own + "/missing/deeper", ""},
      {sticky + "/mine", ""},
      {own + "/group-writable", own + "/group-writable is writable by the group root"},
      {own + "/theirs", own + "/theirs belongs to nobody"},
      {shared + "/SettingsDownload", shared + " is writable by the group gid 43210"},
      {own + "/link-to-shared/SettingsDownload", shared + " is writable by the group gid 43210"},
      {members + "/file", members + " belongs to nobody"},
  };
  // An empty answer means nobody but this user can change the path; a missing path is judged by
  // the folders above it that exist.
  for (const auto& row : rows) EXPECT_EQ(platform::OtherWritersOf(row.path), row.writers) << row.path;
}

// A technician alone keeps the port and boot file of the last run on the shared folder; another
// member's are read but withheld (and written back untouched) until that user chooses their own.
TEST_F(SettingsTrust, OnASharedFolderOnlyTheUsersOwnLastChoicesAreTaken) {
  const std::string programData = Folder("programdata", 0, 0, 0755);
  Folder("programdata/Quillmor", 0, kTechnicians, 02775);
  Folder("state-1", kTechnician, kTechnician, 0755);
  Folder("state-2", kOtherTechnician, kOtherTechnician, 0755);
  ScopedEnv env("PROGRAMDATA", programData);

  // Loads, checks what is used and what is withheld, then sets `next` (when given) and saves.
  struct Step {
    uid_t user;
    // What the run takes after Load, read through GetPortName and GetFilePath.
    const char16_t* usedPort;  // what the run takes
    const char16_t* usedFile;
    // Read from the shared file but not used, being no choice of this user's own.
    const char16_t* withheldPort;  // nullptr: nothing withheld
    const char16_t* withheldFile;
    const char16_t* nextPort;  // nullptr: the run sets none
  } steps[] = {
      {kTechnician, u"", u"", nullptr, nullptr, u"COM3"},
      {kTechnician, u"COM3", u"/srv/fw/a.bot", nullptr, nullptr, nullptr},
      {kOtherTechnician, u"", u"", u"COM3", u"/srv/fw/a.bot", nullptr},
      {kOtherTechnician, u"", u"", u"COM3", u"/srv/fw/a.bot", u"COM4"},
      {kOtherTechnician, u"COM4", u"", nullptr, u"/srv/fw/a.bot", nullptr},
      {kTechnician, u"", u"/srv/fw/a.bot", u"COM4", nullptr, u"COM3"},
      {kTechnician, u"COM3", u"/srv/fw/a.bot", nullptr, nullptr, nullptr},
  };
  int index = 0;
  // Step 1 saves COM3 and the boot file; step 2 takes both back. The other technician finds both
  // withheld in steps 3 and 4, and saving in step 3 writes them back unchanged; step 4 sets COM4,
  // which step 5 uses while the file stays withheld. In step 6 the first technician withholds COM4
  // but uses the file, still matching that user's record, and after COM3 is set again step 7 uses
  // both.
  for (const Step& step : steps) {
    ++index;
    // Each user's record of last choices lives in a state folder of their own, picked by uid.
    const std::string state = root / (step.user == kTechnician ? "state-1" : "state-2");
    EXPECT_EQ(AsUser(step.user, {step.user, kTechnicians},
                     [&] {
                       ::setenv("XDG_STATE_HOME", state.c_str(), 1);
                       SettingsStore store;
                       // Load's answer is not checked: in step 1 there is no file yet.
                       store.Load(kSettingsFileName);
                       if (store.GetPortName() != step.usedPort || store.GetFilePath() != step.usedFile) return 1;
                       if (store.WithheldPort() != (step.withheldPort ? std::optional<Text>(step.withheldPort) : std::nullopt))
                         return 2;
                       if (store.WithheldFile() != (step.withheldFile ? std::optional<Text>(step.withheldFile) : std::nullopt))
                         return 3;
                       // Only step 1 chooses a boot file; later steps keep what the shared file
                       // holds.
                       if (index == 1) store.SetFilePath(u"/srv/fw/a.bot");
                       if (step.nextPort) store.SetPortName(step.nextPort);
                       return store.Save(kSettingsFileName) ? 0 : 4;
                     }),
              0)
        << "step " << index;
  }
}

// The record proves nothing when someone else could have written it.
TEST_F(SettingsTrust, ARecordOthersCouldWriteIsNotBelieved) {
  const std::string programData = Folder("programdata", 0, 0, 0755);
  Folder("programdata/Quillmor", 0, kTechnicians, 02775);
  // The test runs as root here, without AsUser, with a root-owned state folder.
  const std::string state = Folder("state", 0, 0, 0755);
  ScopedEnv programDataEnv("PROGRAMDATA", programData);
  ScopedEnv stateEnv("XDG_STATE_HOME", state);
  {
    SettingsStore store;
    store.Load(kSettingsFileName);
    store.SetPortName(u"/dev/ttyS7");
    ASSERT_TRUE(store.Save(kSettingsFileName));
  }
  ASSERT_EQ(OwnChoicesFile(), state + "/Quillmor/OwnChoices");
  // The record is text lines, port then file; the file is empty as none was set.
  EXPECT_EQ(ReadFileBytes(OwnChoicesFile()), "port=/dev/ttyS7\nfile=\n");
  // owner_all is 0700: only the owner may enter the folder holding the record.
  EXPECT_EQ(fs::status(state + "/Quillmor").permissions(), fs::perms::owner_all);

  // At 0600 the record is believed and the stored port used; at 0620 the group could have written
  // it, so it proves nothing and the port is withheld.
  for (const mode_t mode : {0600, 0620}) {
    ASSERT_EQ(::chmod(OwnChoicesFile().c_str(), mode), 0);
    std::vector<std::string> lines;
    ScopedDiagnosticSink sink([&](const std::string& line) { lines.push_back(line); });
    SettingsStore store;
    store.Load(kSettingsFileName);
    EXPECT_EQ(store.GetPortName(), mode == 0600 ? u"/dev/ttyS7" : u"") << std::oct << mode;
    ReportWithheldChoices(store, false, false);
    // Only the first call reports, and only while a port is withheld.
    ReportWithheldChoices(store, true, false);  // given on the command line: nothing to say
    // The bracketed reason is what OtherWritersOf answers for the shared file, which the save left
    // writable by group 43210.
    const std::string expected = "the stored port /dev/ttyS7 is not used: the settings file " + programData +
                                 "/Quillmor/SettingsDownload can be changed by other users (" + programData +
                                 "/Quillmor/SettingsDownload is writable by the group gid 43210) and it is not this user's own "
                                 "choice; give -port:NAME to use it";
    EXPECT_EQ(lines, mode == 0600 ? std::vector<std::string>{} : std::vector<std::string>{expected});
  }
}

// A line run's children work on copies of their own: the copy leaves out what the user may not
// take from the shared file, and keeps everything else.
TEST_F(SettingsTrust, APrivateCopyLeavesOutWhatTheUserMayNotTake) {
  const std::string programData = Folder("programdata", 0, 0, 0755);
  Folder("programdata/Quillmor", 0, kTechnicians, 02775);
  const std::string memberState = Folder("member-state", kTechnician, kTechnician, 0755);
  ScopedEnv programDataEnv("PROGRAMDATA", programData);
  // The parent, root, uses a state folder with no record, so nothing the member chose counts as
  // its own.
  ScopedEnv stateEnv("XDG_STATE_HOME", root / "root-state");
  ASSERT_EQ(AsUser(kTechnician, {kTechnician, kTechnicians},
                   [&] {
                     ::setenv("XDG_STATE_HOME", memberState.c_str(), 1);
                     SettingsStore store;
                     store.Load(kSettingsFileName);
                     // Port and boot file are what the copy must leave out; the speed index must
                     // survive.
                     store.SetPortName(u"/root/socket");
                     store.SetFilePath(u"/root/secret.bot");
                     store.SetSpeedIndex(5);
                     return store.Save(kSettingsFileName) ? 0 : 1;
                   }),
            0);
  const std::string shared = programData + "/Quillmor/SettingsDownload";
  const std::string bytes = ReadFileBytes(shared);

  // The shared file can be changed by others and the user has no record of these choices, so port
  // and file come back empty.
  const std::string image = ImageForPrivateCopy(shared, bytes);
  SettingsStore copy;
  ASSERT_TRUE(copy.Parse(reinterpret_cast<const uint8_t*>(image.data()), image.size()));
  EXPECT_EQ(copy.GetPortName(), u"");
  EXPECT_EQ(copy.GetFilePath(), u"");
  EXPECT_EQ(copy.GetSpeedIndex(), 5);

  // The same bytes from a file only this user could write pass unchanged.
  const std::string own = Folder("own", 0, 0, 0755) + "/SettingsDownload";
  // The same bytes in root's own 0755 folder, which nobody else can write, come back unchanged.
  WriteFileBytes(own, bytes);
  EXPECT_EQ(ImageForPrivateCopy(own, bytes), bytes);
}

}  // namespace
