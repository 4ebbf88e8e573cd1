// The settings file where things go wrong: something other than a file at its path, a folder
// that cannot be made, an oversized file, a killed save's leftovers, the umask. Every failure
// gives one diagnostic line with the path and the reason; nothing blocks.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "common/diagnostics.h"
#include "platform/files.h"
#include "settings/settings_bytes.h"
#include "settings/settings_layout.h"
#include "settings/settings_store.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct CollectedLines {
  std::vector<std::string> lines;
  // Declared after lines, so the vector exists before the sink that fills it; the sink is
  // destroyed first, so no line lands in a destroyed vector.
  ScopedDiagnosticSink sink{[this](const std::string& line) { lines.push_back(line); }};
};

class ScopedUmask {
 public:
  // umask returns the old mask, which the destructor puts back for later rows and tests.
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  // lstat gives a link's own mode; 07777 keeps the permission bits plus the setuid, setgid and
  // sticky bits.
  return st.st_mode & 07777;
}

// Binding a Unix socket creates a socket file at the path, and the file stays after the descriptor
// is closed.
void MakeSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path needs room for the terminating zero, which the zero-initialized address supplies.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

TEST(SettingsFaults, SomethingOtherThanAFileAtThePathIsReportedAndNeverOpened) {
  struct Row {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string loadReason;
    std::string saveReason;  // empty: the save replaces it
  };
  // A FIFO, socket or directory fails both load and save with the reason given. A link fails the
  // load because it is not followed, while the save succeeds by replacing the link, which is why
  // saveReason is empty.
  const Row rows[] = {
      {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "not a regular file",
       "not a regular file"},
      {"socket", MakeSocket, "not a regular file", "not a regular file"},
      {"directory", [](const std::string& p) { fs::create_directory(p); }, "Is a directory", "Is a directory"},
      {"link to a valid file",
       [](const std::string& p) {
         WriteFileBytes(p + "-target", SettingsImage::Valid().bytes);
         fs::create_symlink(p + "-target", p);
       },
       "a symbolic link, not followed", ""},
  };
  for (const Row& row : rows) {
    ScopedProgramData data;
    // The folder must exist, so the odd entry is the path itself rather than a missing folder.
    fs::create_directories(data.path() + "/Quillmor");
    const std::string path = data.SettingsFile();
    row.make(path);
    // symlink_status records the entry's own type, so the check below sees whether the save
    // replaced the entry itself.
    const auto typeBefore = fs::symlink_status(path).type();
    CollectedLines collected;
    SettingsStore store;
    EXPECT_FALSE(store.Load(kSettingsFileName)) << row.name;
    // A failed load leaves the port name empty.
    EXPECT_EQ(store.GetPortName(), u"") << row.name;
    EXPECT_EQ(store.Save(kSettingsFileName), row.saveReason.empty()) << row.name;

    // Lines in order: the load's, then the save's, if any.
    std::vector<std::string> expected = {path + ": cannot read the settings: " + row.loadReason};
    if (!row.saveReason.empty()) {
      expected.push_back(path + ": cannot save the settings: " + row.saveReason);
      EXPECT_EQ(fs::symlink_status(path).type(), typeBefore) << row.name << " was replaced";
    }
    EXPECT_EQ(collected.lines, expected) << row.name;
  }
}

TEST(SettingsFaults, AFolderThatCannotBeMadeIsReportedOncePerOperation) {
  struct Row {
    const char* name;
    std::function<std::string(const TempDir&)> programData;  // answers the PROGRAMDATA to use
    std::string reason;
  } rows[] = {
      {"missing data folder", [](const TempDir& d) { return d / "does-not-exist"; }, "No such file or directory"},
      {"a file named like the folder",
       [](const TempDir& d) {
         WriteFileBytes(d / "Quillmor", "x");
         return d.path();
       },
       "Not a directory"},
  };
  for (const Row& row : rows) {
    TempDir dir;
    const std::string programData = row.programData(dir);
    ScopedEnv env("PROGRAMDATA", programData);
    CollectedLines collected;
    SettingsStore store;
    EXPECT_FALSE(store.Load(kSettingsFileName)) << row.name;
    EXPECT_FALSE(store.Save(kSettingsFileName)) << row.name;
    const std::string line = programData + "/Quillmor: cannot create the settings folder: " + row.reason;
    // The same line twice: Load and Save each try the folder again, and each reports it once.
    EXPECT_EQ(collected.lines, (std::vector<std::string>{line, line})) << row.name;
  }
}

TEST(SettingsFaults, FirstRunAndAGoodFileSayNothingADamagedFileSaysSo) {
  ScopedProgramData data;
  CollectedLines collected;
  SettingsStore store;
  // A missing file makes Load return false without any line.
  EXPECT_FALSE(store.Load(kSettingsFileName));  // no file yet: a first run
  ASSERT_TRUE(store.Save(kSettingsFileName));
  EXPECT_TRUE(store.Load(kSettingsFileName));
  // The streamed text is evaluated only on failure, so lines[0] is read only when lines is not
  // empty.
  EXPECT_TRUE(collected.lines.empty()) << collected.lines[0];

  // One byte after an otherwise valid image makes the file damaged.
  WriteFileBytes(data.SettingsFile(), SettingsImage::Valid().bytes + "x");
  EXPECT_FALSE(store.Load(kSettingsFileName));
  EXPECT_EQ(collected.lines,
            (std::vector<std::string>{data.SettingsFile() + ": cannot read the settings: damaged or not a settings file"}));
}

// Runs `body` as an ordinary user, for whom file modes count (root ignores them).
int AsOtherUser(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    // setgid comes before setuid because, after dropping the user, the process could no longer
    // change its group. Exit code 100 marks a failed drop.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child's exit code is the body's answer, or -1 if the child did not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SettingsFaults, AFolderWithoutWriteAccessFailsLoadAndSaveWithTheReason) {
  if (::geteuid() != 0) GTEST_SKIP() << "dropping to another user needs root";
  ScopedProgramData data;
  const std::string folder = data.path() + "/Quillmor";
  fs::create_directories(folder);
  // The data folder stays reachable for the other user, while Quillmor itself gets no write
  // access.
  ASSERT_EQ(::chmod(data.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  // 0: as expected; otherwise the number of the check that failed.
  EXPECT_EQ(AsOtherUser([&] {
              CollectedLines collected;
              SettingsStore store;
              // Each return code names which check failed.
              if (store.Load(kSettingsFileName) || store.Save(kSettingsFileName)) return 1;
              const std::string path = data.SettingsFile();
              // The load's line, then the save's line, each ending in EACCES's text.
              const std::vector<std::string> expected = {
                  path + ": cannot create the settings file: Permission denied",
                  path + ": cannot save the settings: Permission denied"};
              return collected.lines == expected ? 0 : 2;
            }),
            0);
}

TEST(SettingsFaults, ReadsNoMoreThanTheLimitAndOneByte) {
  TempDir dir;
  WriteFileBytes(dir / "f", std::string(100, 'x'));
  std::string bytes;
  struct Row {
    size_t limit;
    platform::FileResult::Kind kind;
    size_t read;
  } rows[] = {{100, platform::FileResult::Ok, 100}, {99, platform::FileResult::TooLarge, 100},
              {10, platform::FileResult::TooLarge, 11}, {0, platform::FileResult::TooLarge, 1}};
  for (const Row& row : rows) {
    // bytes is reused across rows; its size shows what each call left in it.
    EXPECT_EQ(platform::ReadRegularFile(dir / "f", row.limit, bytes).kind, row.kind) << row.limit;
    EXPECT_EQ(bytes.size(), row.read) << row.limit;
  }
}

TEST(SettingsFaults, AFileBeyondTheLargestLayoutIsDamagedAndNotReadWhole) {
  ScopedProgramData data;
  const Text longest(settings_layout::kMaxTextUnits, u'p');
  const std::string largest = SettingsImage::Valid(longest, longest).bytes;
  // Two texts of the longest allowed length give exactly the largest file size a layout can have,
  // which still loads.
  ASSERT_EQ(largest.size(), settings_layout::kMaxFileSize);
  {
    WriteFileBytes(data.SettingsFile(), largest);
    CollectedLines collected;
    SettingsStore store;
    EXPECT_TRUE(store.Load(kSettingsFileName));
    EXPECT_EQ(store.GetPortName(), longest);
    EXPECT_TRUE(collected.lines.empty());
  }
  // A valid start followed by a gigabyte of holes: the fields at its start are applied, as
  // for any file with bytes after its end.
  WriteFileBytes(data.SettingsFile(), SettingsImage::Valid().bytes);
  // Extends the file with holes to 2^30 bytes, far past kMaxFileSize.
  ASSERT_EQ(::truncate(data.SettingsFile().c_str(), off_t{1} << 30), 0);
  CollectedLines collected;
  SettingsStore store;
  EXPECT_FALSE(store.Load(kSettingsFileName));
  // Load returns false, yet the port name from the valid start is kept.
  EXPECT_EQ(store.GetPortName(), u"COM4");
  EXPECT_EQ(collected.lines,
            (std::vector<std::string>{data.SettingsFile() + ": cannot read the settings: larger than a settings file can be"}));
}

TEST(SettingsFaults, NewFilesTakeTheUmaskAndAReplacedFileKeepsItsMode) {
  struct Row {
    mode_t umask;
    std::optional<mode_t> existing;  // the file's mode before the save
    mode_t expected;
    mode_t folder = 0755;
  } rows[] = {
      {022, std::nullopt, 0644}, {002, std::nullopt, 0664}, {027, std::nullopt, 0640}, {0, std::nullopt, 0666},
      {022, 0664, 0664},         {077, 0664, 0664},         {002, 0600, 0600},
      // A setgid group folder is shared: its file is group-writable whatever the umask or old mode.
      {077, std::nullopt, 0664, 02775}, {022, 0600, 0664, 02775}, {077, 0644, 0664, 02770},
      // Setgid alone, or group-writable alone, is no shared folder.
      {077, std::nullopt, 0600, 02755}, {077, std::nullopt, 0600, 0775},
  };
  for (const Row& row : rows) {
    ScopedProgramData data;
    fs::create_directories(data.path() + "/Quillmor");
    // Set after creation so the folder's mode is exact whatever the umask.
    ASSERT_EQ(::chmod((data.path() + "/Quillmor").c_str(), row.folder), 0);
    if (row.existing) {
      WriteFileBytes(data.SettingsFile(), "");
      ASSERT_EQ(::chmod(data.SettingsFile().c_str(), *row.existing), 0);
    }
    // Taking effect only now, the umask reaches just the save, not the folder or old file made
    // above.
    ScopedUmask mask(row.umask);
    SettingsStore store;
    store.Load(kSettingsFileName);  // makes nothing at the file's path
    EXPECT_EQ(fs::exists(data.SettingsFile()), row.existing.has_value());
    ASSERT_TRUE(store.Save(kSettingsFileName));
    EXPECT_EQ(ModeOf(data.SettingsFile()), row.expected) << std::oct << row.umask << " " << row.folder << " save";
  }
}

TEST(SettingsFaults, ASaveRemovesOnlyTheTemporariesAKilledSaveLeft) {
  ScopedProgramData data;
  const std::string folder = data.path() + "/Quillmor";
  fs::create_directories(folder);
  TempDir elsewhere;
  WriteFileBytes(elsewhere / "precious", "keep");
  const auto file = [&](const char* name) { WriteFileBytes(folder + "/" + name, "old"); };
  struct Row {
    const char* name;
    std::function<void(const char*)> make;
    bool removed;
  } rows[] = {
      {"SettingsDownload.tmp-a1B2c3", file, true},
      {"SettingsDownload.tmp-ZZZZZZ", file, true},
      {"SettingsDownload.backup", file, false},
      {"SettingsDownload.tmp-a1B2c", file, false},
      {"SettingsDownload.tmp-a1B2c3d", file, false},
      {"SettingsDownload.tmp-a1B-c3", file, false},
      {"SettingsDownloaX.tmp-a1B2c3", file, false},
      {"Other.tmp-a1B2c3", file, false},
      {"SettingsDownload.tmp-link00",
       [&](const char* n) { fs::create_symlink(elsewhere / "precious", folder + "/" + n); }, false},
      {"SettingsDownload.tmp-fifo00", [&](const char* n) { ::mkfifo((folder + "/" + n).c_str(), 0644); }, false},
      {"SettingsDownload.tmp-dir000", [&](const char* n) { fs::create_directory(folder + "/" + n); }, false},
  };
  // The rows show that only regular files named "SettingsDownload.tmp-" plus exactly six letters
  // or digits are removed. Five or seven characters, a dash among them, another prefix, a link, a
  // FIFO or a directory are kept.
  for (const Row& row : rows) row.make(row.name);
  // A save in progress in another process holds its temporary locked.
  file("SettingsDownload.tmp-live00");
  int locked[2];
  // The child writes one byte once it holds the lock, so the save below starts only after the
  // temporary is locked.
  ASSERT_EQ(::pipe(locked), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    // The child opens its own descriptor, so the lock is held by a process other than the one that
    // saves.
    const int fd = ::open((folder + "/SettingsDownload.tmp-live00").c_str(), O_RDONLY);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(locked[1], "L", 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(locked[1]);
  char signal = 0;
  ASSERT_EQ(::read(locked[0], &signal, 1), 1);
  ::close(locked[0]);

  SettingsStore store;
  // The holder is killed only after the save, so the lock stays held for the whole save.
  ASSERT_TRUE(store.Save(kSettingsFileName));
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);

  for (const Row& row : rows)
    EXPECT_EQ(!fs::exists(fs::symlink_status(folder + "/" + row.name)), row.removed) << row.name;
  EXPECT_TRUE(fs::exists(folder + "/SettingsDownload.tmp-live00"));
  // The link's target is untouched.
  EXPECT_EQ(ReadFileBytes(elsewhere / "precious"), "keep");
  EXPECT_EQ(ReadFileBytes(data.SettingsFile()), store.Serialize());
}

}  // namespace
