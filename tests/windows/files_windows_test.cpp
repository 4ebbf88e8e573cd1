// The settings' file operations on Windows.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/files.h"
#include "platform/path_text.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Paths are shown as Windows writes them, whichever separator a variable held.
TEST(WindowsFiles, PathsAreJoinedAndCutWithBackslashes) {
  // JoinPath puts a backslash between the parts, whatever separator the first part already uses.
  EXPECT_EQ(platform::JoinPath("C:\\ProgramData", "Quillmor"), "C:\\ProgramData\\Quillmor");
  // Each row gives a path, what WithoutTrailingSeparators leaves of it and what FolderOf leaves of
  // it. A bare root such as "C:\\" or "\\" keeps its one separator when trimmed. FolderOf cuts
  // only at the last separator of either kind, so "C:/ProgramData//" keeps one slash and
  // "Z:/tmp/x\\SettingsDownload" gives "Z:/tmp/x".
  const struct {
    const char* path;
    const char* trimmed;
    const char* folder;
  } rows[] = {
      {"C:\\ProgramData\\", "C:\\ProgramData", "C:\\ProgramData"},
      {"C:/ProgramData//", "C:/ProgramData", "C:/ProgramData/"},
      {"C:\\", "C:\\", "C:"},
      {"\\", "\\", ""},
      {"C:\\Users\\ana\\AppData\\Local\\Quillmor\\OwnChoices", "C:\\Users\\ana\\AppData\\Local\\Quillmor\\OwnChoices",
       "C:\\Users\\ana\\AppData\\Local\\Quillmor"},
      {"Z:/tmp/x\\SettingsDownload", "Z:/tmp/x\\SettingsDownload", "Z:/tmp/x"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(platform::WithoutTrailingSeparators(row.path), row.trimmed) << row.path;
    EXPECT_EQ(platform::FolderOf(row.path), row.folder) << row.path;
  }
}

TEST(WindowsFiles, ReplaceWritesReplacesAndLeavesNoTemporary) {
  TempDir dir;
  const std::string path = dir / "SettingsDownload";
  // Built with an explicit length of 11 so that the embedded NUL byte and everything after it are
  // written; a plain literal would stop after "first".
  ASSERT_TRUE(platform::ReplaceFileAtomically(path, std::string("first\0bytes", 11)));
  EXPECT_EQ(ReadFileBytes(path), std::string("first\0bytes", 11));
  // A temporary a killed save left behind goes with the next save; other files stay.
  WriteFileBytes(dir / "SettingsDownload.tmp-AbC123", "stale");
  // This name shares the target's prefix but has no ".tmp-" part, so the second save must leave it
  // in place.
  WriteFileBytes(dir / "SettingsDownload.backup", "mine");
  ASSERT_TRUE(platform::ReplaceFileAtomically(path, "second"));
  EXPECT_EQ(ReadFileBytes(path), "second");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  // Sorted so the comparison does not depend on the order the directory iterator returns.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"SettingsDownload", "SettingsDownload.backup"}));
}

TEST(WindowsFiles, AFolderWhereTheFileShouldBeIsRefusedNotReplaced) {
  TempDir dir;
  const std::string path = dir / "SettingsDownload";
  // A directory now stands where the file should go, so every operation below must refuse it with
  // EISDIR.
  fs::create_directory(path);
  const platform::FileResult saved = platform::ReplaceFileAtomically(path, "bytes");
  EXPECT_EQ(saved.kind, platform::FileResult::SystemError);
  EXPECT_EQ(saved.error, EISDIR);
  // The refused save must not have removed or replaced the directory.
  EXPECT_TRUE(fs::is_directory(path));
  std::string bytes;
  EXPECT_EQ(platform::ReadRegularFile(path, 100, bytes).error, EISDIR);
  int err = 0;
  EXPECT_EQ(platform::OpenFileForReading(path, err), nullptr);
  EXPECT_EQ(err, EISDIR);
}

TEST(WindowsFiles, ReadsUpToTheLimitAndCreatesOnlyWhatIsMissing) {
  TempDir dir;
  const std::string path = dir / "SettingsDownload";
  ASSERT_TRUE(platform::CreateEmptyFileIfMissing(path));
  EXPECT_TRUE(platform::PathExists(path));
  WriteFileBytes(path, "0123456789");
  // A second call on a file that already exists succeeds and keeps its ten bytes, which the reads
  // below check.
  ASSERT_TRUE(platform::CreateEmptyFileIfMissing(path));
  std::string bytes;
  EXPECT_TRUE(platform::ReadRegularFile(path, 10, bytes));
  EXPECT_EQ(bytes, "0123456789");
  // Ten bytes against a limit of 4 gives TooLarge, and the buffer then holds limit + 1 bytes
  // ("01234").
  EXPECT_EQ(platform::ReadRegularFile(path, 4, bytes).kind, platform::FileResult::TooLarge);
  EXPECT_EQ(bytes, "01234");
  EXPECT_EQ(platform::ReadRegularFile(dir / "missing", 4, bytes).error, ENOENT);
}

TEST(WindowsFiles, NamesAreUtf8AllTheWayToTheSystem) {
  TempDir dir;
  const std::string folder = dir / "Einstellungen \xC3\xA4\xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC";
  ASSERT_TRUE(platform::EnsureDirectory(folder));
  // Ensuring a folder that already exists still reports success.
  ASSERT_TRUE(platform::EnsureDirectory(folder));
  ASSERT_TRUE(platform::ReplaceFileAtomically(folder + "/SettingsDownload", "x"));
  // The same folder name built from code points, so this passes only if the UTF-8 name reached the
  // system unchanged.
  const fs::path wide = fs::path(dir.path()) / fs::path(u8"Einstellungen \u00E4\u20AC \u65E5\u672C") / "SettingsDownload";
  EXPECT_TRUE(fs::is_regular_file(wide));
  int err = 0;
  std::FILE* file = platform::OpenFileForReading(folder + "/SettingsDownload", err);
  ASSERT_NE(file, nullptr) << err;
  EXPECT_EQ(std::fgetc(file), 'x');
  std::fclose(file);
}

TEST(WindowsFiles, ApplicationDataFolderFollowsProgramData) {
  TempDir dir;
  {
    ScopedEnv env("PROGRAMDATA", dir.path());
    EXPECT_EQ(platform::ApplicationDataFolder(), dir.path());
  }
  // With PROGRAMDATA empty the folder still comes out non-empty and differs from the earlier
  // override.
  ScopedEnv cleared("PROGRAMDATA", "");
  const std::string known = platform::ApplicationDataFolder();
  EXPECT_FALSE(known.empty());
  EXPECT_NE(known, dir.path());
}

}  // namespace
