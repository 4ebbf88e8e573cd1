#pragma once
// Small file operations the settings need, safe against links planted at the file's path.
#include <string>

namespace platform {

bool DirectoryExists(const std::string& path);
// Creates one directory level (mode 0755); an existing directory is success.
bool CreateDirectory(const std::string& path);
bool FileExists(const std::string& path);
// Creates an empty file when none is there; never follows a symbolic link at `path`.
bool CreateEmptyFileIfMissing(const std::string& path);
// Reads a regular file whole; refuses a symbolic link at `path`.
bool ReadWholeFile(const std::string& path, std::string& bytes);
// Writes a temporary file beside `path`, flushes it to disk and renames it over `path`, so
// that a crash, a full disk or two writers never leave a truncated or mixed file.
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes);

}  // namespace platform
