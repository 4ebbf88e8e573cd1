#pragma once
// Small file operations the settings need, safe against links planted at the file's path and
// never blocking on a FIFO or a device put where the file should be.
#include <cstddef>
#include <cstdio>
#include <string>

namespace platform {

// What a file operation ran into.
struct FileResult {
  enum Kind {
    Ok,
    SystemError,   // `error` holds the errno
    NotRegular,    // a FIFO, socket or device at the path: never opened
    SymbolicLink,  // a link at the path: never followed
    TooLarge,      // more bytes than the caller's limit
  };
  Kind kind = Ok;
  int error = 0;

  static FileResult Failed(int err) { return {SystemError, err}; }
  explicit operator bool() const { return kind == Ok; }
};

// The machine-wide application-data folder: PROGRAMDATA when set and not empty, else the
// system's own (/var/lib; on Windows the known folder ProgramData).
std::string ApplicationDataFolder();

// Opens a file for reading in binary; a directory fails with EISDIR. nullptr with the errno
// in `err` on failure.
std::FILE* OpenFileForReading(const std::string& path, int& err);

// Creates one directory level (mode 0755); an existing directory is success, anything else
// at the path fails with ENOTDIR.
FileResult EnsureDirectory(const std::string& path);
// True when anything (even a dangling link) is at `path`.
bool PathExists(const std::string& path);
// Creates an empty file (mode 0666 less the umask) when nothing is at `path`; never follows a
// symbolic link there. Something already there is success.
FileResult CreateEmptyFileIfMissing(const std::string& path);
// Reads a regular file up to `limit` bytes; a larger file gives TooLarge with its first
// `limit` + 1 bytes in `bytes`.
FileResult ReadRegularFile(const std::string& path, size_t limit, std::string& bytes);
// Writes a temporary file beside `path`, flushes it to disk and renames it over `path`, so
// that a crash, a full disk or two writers never leave a truncated or mixed file. The file
// keeps the mode it had; a new one gets 0666 less the umask. A directory, FIFO, socket or
// device at `path` is refused, never replaced. Temporaries left by a killed save are removed.
FileResult ReplaceFileAtomically(const std::string& path, const std::string& bytes);

}  // namespace platform
