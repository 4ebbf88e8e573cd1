#pragma once
// A temporary folder removed with everything in it at the end of the test, and a scoped
// environment variable.
#include <optional>
#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// A temporary PROGRAMDATA for the test's lifetime: settings and dosdevices live below it, and
// the user's private state (XDG_STATE_HOME) too, so that no test writes to the real home.
class ScopedProgramData {
 public:
  ScopedProgramData() : env_("PROGRAMDATA", dir_.path()), state_("XDG_STATE_HOME", dir_.path() + "/state") {}
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  std::string DosDevices() const { return dir_.path() + "/Quillmor/dosdevices"; }
  std::string SettingsFile() const { return dir_.path() + "/Quillmor/SettingsDownload"; }

 private:
  TempDir dir_;
  ScopedEnv env_;
  ScopedEnv state_;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
