#pragma once
// A Wine prefix of one test, for running the Windows build of the program: its registry is
// a copy of a template prefix made once per run (drive C: is the template's, shared), its
// ProgramData is the test's own folder, its dosdevices links the test's ptys as COM ports.
// Its wineserver and the services Wine starts end with it.
#include <map>
#include <string>
#include <vector>

// The Windows program and the template prefix, from FWDL_WINDOWS_PROGRAM and
// FWDL_WINE_TEMPLATE; empty when the run has no Windows build.
std::string WindowsProgram();

class WinePrefix {
 public:
  // `programData`: the folder the program sees as %PROGRAMDATA%.
  explicit WinePrefix(const std::string& programData);
  ~WinePrefix();
  WinePrefix(const WinePrefix&) = delete;
  WinePrefix& operator=(const WinePrefix&) = delete;

  const std::string& path() const { return path_; }
  // WINEPREFIX and the quiet settings for a program run in this prefix.
  std::map<std::string, std::string> Env() const;
  // `argv` run by Wine.
  std::vector<std::string> Command(const std::vector<std::string>& argv) const;
  // dosdevices/com<n> (or another DOS name) links to `target`.
  void Link(const std::string& dosName, const std::string& target) const;
  // Every link in a Linux dosdevices folder, mirrored into this prefix.
  void MirrorDosDevices(const std::string& folder) const;

 private:
  std::string path_;
};

// The Windows program writes text lines with CR LF; the tests compare Linux lines.
std::string WithLinuxLineEnds(std::string text);
