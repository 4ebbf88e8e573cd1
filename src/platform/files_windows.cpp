/*
 * Carries out the platform's file and folder operations with Win32 calls on wide paths, turning
 * Win32 failures into errno values inside FileResult. Reads and replacements look at a path's own
 * attributes first, so a link, junction, folder or device at the path is reported rather than
 * followed. ReplaceFileAtomically writes a fresh temporary beside the target, flushes and closes
 * it, then renames it over the target. Before each new save, RemoveStaleTemporaries clears what an
 * interrupted save left. The folder helpers prefer environment variables and fall back to the
 * system's known folder.
 */
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include "platform/files.h"
#include "platform/unique_handle_windows.h"
#include "platform/wide_text_windows.h"
#include "platform/win32_errors_windows.h"

namespace platform {
namespace {

using win::UniqueHandle;
using win::Wide;

constexpr wchar_t kTempMarker[] = L".tmp-";
constexpr size_t kTempSuffixLength = 6;
constexpr wchar_t kTempAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kTempAttempts = 100;

FileResult Failed() { return FileResult::Failed(win::LastErrno()); }

std::string EnvironmentText(const wchar_t* name) {
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    // When the value fits, the call returns its length without the terminator; when it does not,
    // it returns the size needed with the terminator. A 300-character value in the 260-place
    // buffer returns 301, the buffer grows to 301, and the second call returns 300.
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    // An unset variable and an empty one both give an empty string.
    if (length == 0) return {};
    if (length < value.size()) return win::Utf8(std::wstring_view(value.data(), length));
    value.resize(length);
  }
}

// What lies at the path itself (a link or junction is not followed): Ok for a regular file.
FileResult Classify(DWORD attributes) {
  // Checked before the directory bit, so a junction to a folder reports SymbolicLink, not EISDIR.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return {FileResult::SymbolicLink, 0};
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileResult::Failed(EISDIR);
  if (attributes & FILE_ATTRIBUTE_DEVICE) return {FileResult::NotRegular, 0};
  return {};
}

std::wstring DirectoryOf(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  // A bare name lies in the current folder; "C:\x" gives "C:".
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

std::wstring BaseNameOf(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring TemporaryNameFor(const std::wstring& path) {
  std::mt19937 generator{std::random_device{}()};
  // The range ends two below the array's size, leaving out the terminating null, so only the 62
  // letters and digits are drawn.
  std::uniform_int_distribution<size_t> pick(0, sizeof kTempAlphabet / sizeof kTempAlphabet[0] - 2);
  std::wstring name = path + kTempMarker;
  for (size_t i = 0; i < kTempSuffixLength; ++i) name.push_back(kTempAlphabet[pick(generator)]);
  return name;
}

// A save keeps its temporary open without sharing until the rename, so a temporary that can
// be deleted is one a killed save left behind.
void RemoveStaleTemporaries(const std::wstring& path) {
  const std::wstring folder = DirectoryOf(path);
  // The wildcard also matches longer names, which the length test below passes over.
  const std::wstring pattern = folder + L"\\" + BaseNameOf(path) + kTempMarker + L"*";
  WIN32_FIND_DATAW entry{};
  const HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  // For cfg.json this is 8 + 5 + 6 = 19 characters, the exact shape TemporaryNameFor makes.
  const size_t wanted = BaseNameOf(path).size() + wcslen(kTempMarker) + kTempSuffixLength;
  do {
    // Folders and links are never deleted, even when their names fit.
    if (wcslen(entry.cFileName) != wanted || (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
      continue;
    // The result is ignored; a temporary that stays is tried again at the next save.
    DeleteFileW((folder + L"\\" + entry.cFileName).c_str());
  } while (FindNextFileW(search, &entry));
  FindClose(search);
}

bool WriteAll(HANDLE file, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // At most 1 MiB per call, so the DWORD cast never cuts a length; a short write moves `done` by
    // what was taken, and the rest goes in the next round.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) return false;
    done += written;
  }
  return true;
}

}  // namespace

std::string ProgramDataVariable() { return EnvironmentText(L"PROGRAMDATA"); }

std::string MachineDataFolder() {
  PWSTR known = nullptr;
  std::string folder = "C:\\ProgramData";
  if (SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &known) == S_OK) folder = win::Utf8(known);
  // Freed whether or not the lookup succeeded; when it failed, the folder keeps its default.
  CoTaskMemFree(known);
  return folder;
}

std::string ApplicationDataFolder() {
  const std::string folder = ProgramDataVariable();
  // An empty or unset PROGRAMDATA falls back to the known-folder lookup.
  return folder.empty() ? MachineDataFolder() : folder;
}

std::string UserStateFolder() { return EnvironmentText(L"LOCALAPPDATA"); }

std::string HomeFolder() { return EnvironmentText(L"USERPROFILE"); }

FileResult EnsurePrivateDirectories(const std::string& path) {
  // A folder under the user's own profile is private to the user by its inherited rights.
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES)
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileResult{} : FileResult::Failed(ENOTDIR);
  const size_t cut = path.find_last_of("/\\");
  // Recursion stops at a leading separator and at a drive root. For "C:\a\b" it ensures "C:\a"
  // first, whose cut follows "C:" and so ends there.
  if (cut != std::string::npos && cut > 0 && path[cut - 1] != ':') {
    if (const FileResult made = EnsurePrivateDirectories(path.substr(0, cut)); !made) return made;
  }
  // Runs once the parent exists; a folder made meanwhile by someone else still counts as success
  // in EnsureDirectory.
  return EnsureDirectory(path);
}

FileResult CheckWritableDirectory(const std::string& path) {
  // Rights are checked by the writes themselves; a folder that is there is taken.
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  // A missing path fails with the errno of GetFileAttributesW's error.
  if (attributes == INVALID_FILE_ATTRIBUTES) return Failed();
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileResult{} : FileResult::Failed(ENOTDIR);
}

std::FILE* OpenFileForReading(const std::string& path, int& err) {
  const std::wstring name = Wide(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  // Reports a folder as EISDIR; a missing or unreadable path falls through so that _wfopen reports
  // why.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    err = EISDIR;
    return nullptr;
  }
  std::FILE* file = _wfopen(name.c_str(), L"rb");
  if (!file) err = errno;
  return file;
}

FileResult EnsureDirectory(const std::string& path) {
  const std::wstring name = Wide(path);
  if (CreateDirectoryW(name.c_str(), nullptr)) return {};
  // Saved before the attribute lookup, which may overwrite the last error.
  const DWORD error = GetLastError();
  const DWORD attributes = GetFileAttributesW(name.c_str());
  // If creation fails while a folder stands there, made earlier or by another process, that is
  // success; a file of that name gives ENOTDIR.
  if (attributes != INVALID_FILE_ATTRIBUTES)
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileResult{} : FileResult::Failed(ENOTDIR);
  return FileResult::Failed(win::ErrnoFromWin32(error));
}

bool PathExists(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

FileResult CreateEmptyFileIfMissing(const std::string& path) {
  UniqueHandle file(CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  // CREATE_NEW never touches an existing file, so its ERROR_FILE_EXISTS failure is taken as
  // success; the handle closes when `file` leaves scope.
  if (file.Valid() || GetLastError() == ERROR_FILE_EXISTS) return {};
  return Failed();
}

FileResult ReadRegularFile(const std::string& path, size_t limit, std::string& bytes) {
  bytes.clear();
  const std::wstring name = Wide(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Failed();
  // Links, folders and devices are refused before opening. The open below opens a link swapped in
  // meanwhile as itself, and GetFileType refuses anything not on disk.
  if (const FileResult kind = Classify(attributes); !kind) return kind;
  UniqueHandle file(CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.Valid()) return Failed();
  if (GetFileType(file.Get()) != FILE_TYPE_DISK) return {FileResult::NotRegular, 0};
  char chunk[8192];
  while (bytes.size() <= limit) {
    // Asks for at most one byte past `limit`. With limit 10, a 10-byte file reads 10, then a
    // request of 1 gets 0 and ends Ok; an 11-byte file reaches 11 and leaves the loop as TooLarge.
    const DWORD want = static_cast<DWORD>(std::min(sizeof chunk, limit + 1 - bytes.size()));
    DWORD got = 0;
    if (!ReadFile(file.Get(), chunk, want, &got, nullptr)) return Failed();
    if (got == 0) return {};
    bytes.append(chunk, got);
  }
  return {FileResult::TooLarge, 0};
}

FileResult ReplaceFileAtomically(const std::string& path, const std::string& bytes) {
  const std::wstring name = Wide(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  // A missing target is fine; any other lookup error stops the save before anything is written.
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    const FileResult kind = Classify(attributes);
    // The rename replaces a link planted at the path itself instead of writing through it.
    if (!kind && kind.kind != FileResult::SymbolicLink) return kind;
  } else if (const DWORD error = GetLastError(); error != ERROR_FILE_NOT_FOUND) {
    return FileResult::Failed(win::ErrnoFromWin32(error));
  }
  RemoveStaleTemporaries(name);

  std::wstring temp;
  UniqueHandle file;
  // Retries only on a name collision, each try drawing a fresh suffix; after 100 collisions the
  // save fails with EEXIST.
  for (int attempt = 0; attempt < kTempAttempts && !file.Valid(); ++attempt) {
    temp = TemporaryNameFor(name);
    // No sharing, so no one else opens the temporary until it is renamed.
    file = UniqueHandle(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid() && GetLastError() != ERROR_FILE_EXISTS) return Failed();
  }
  if (!file.Valid()) return FileResult::Failed(EEXIST);
  bool ok = WriteAll(file.Get(), bytes) && FlushFileBuffers(file.Get());
  // The error is taken before Reset, since closing the handle could change the last error.
  int err = ok ? 0 : win::LastErrno();
  // Closed before the rename, which cannot move a file still held open without sharing.
  file.Reset();
  // WRITE_THROUGH makes the call return only once the rename is flushed; the target is replaced
  // whole or not at all.
  if (ok && !MoveFileExW(temp.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
    err = win::LastErrno();
  }
  if (!ok) {
    // The temporary is removed on any failure, write or rename, so only an interrupted process
    // leaves one behind.
    DeleteFileW(temp.c_str());
    return FileResult::Failed(err);
  }
  return {};
}

// The folders' access lists decide on Windows; they are not read here.
std::string OtherWritersOf(const std::string&) { return {}; }

}  // namespace platform
