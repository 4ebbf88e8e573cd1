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
// The system's own machine-wide application-data folder, whatever PROGRAMDATA says (/var/lib,
// or $QUILLMOR_MACHINE_DATA when set and absolute; on Windows the known folder ProgramData).
std::string MachineDataFolder();
// PROGRAMDATA as set, in UTF-8; empty when unset.
std::string ProgramDataVariable();
// Where a user keeps state of their own: $XDG_STATE_HOME when absolute, else
// ~/.local/state; on Windows %LOCALAPPDATA%. Empty when there is no such folder.
std::string UserStateFolder();

// Opens a file for reading in binary; a directory fails with EISDIR. nullptr with the errno
// in `err` on failure.
std::FILE* OpenFileForReading(const std::string& path, int& err);

// Creates one directory level (mode 0755); an existing directory is success, anything else
// at the path fails with ENOTDIR.
FileResult EnsureDirectory(const std::string& path);
// Creates `path` and whatever parents are missing, each new level mode 0700: a folder private to
// the user. An existing directory is success.
FileResult EnsurePrivateDirectories(const std::string& path);
// Whether this process may create, replace and remove files in the directory at `path`.
FileResult CheckWritableDirectory(const std::string& path);
// The user's home folder: $HOME when set and not empty, else the account's; empty when neither.
std::string HomeFolder();
// Who besides this process's user and root could have put what lies at `path` there (or could
// put something there, when nothing is): its owner and its write bits, and every folder above it
// that another user owns or that a group or everyone may write without the sticky bit. Empty
// when nobody; else the first such writer, as a short reason ("/var/lib/Quillmor is writable by
// the group quillmor", "/srv/x belongs to ana"). Links in the path are resolved first.
std::string OtherWritersOf(const std::string& path);
// True when anything (even a dangling link) is at `path`.
bool PathExists(const std::string& path);
// A folder that is setgid and group-writable is shared by the members of its group: files made
// there by the two calls below get mode 0664 whatever the umask and whatever mode a replaced
// file had, so that the next member can read and replace them.
//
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
