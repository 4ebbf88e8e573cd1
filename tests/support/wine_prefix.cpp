/*
 * Builds one test's Wine prefix from a template prefix named by FWDL_WINE_TEMPLATE. Two files are
 * copied as they are, while user.reg and system.reg are copied with their TEMP, TMP and
 * ProgramData values pointed at the test's folders. dosdevices then gets c: on the template's
 * drive_c and z: on the root. The constructor runs the Windows program once with --version, and
 * the destructor stops the prefix's wineserver; Env and Command give each run the prefix and the
 * wine binary.
 */
#include "support/wine_prefix.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/child_process.h"

namespace fs = std::filesystem;

namespace {

// A variable set to an empty string counts as unset, so an empty FWDL_WINE still falls back to
// /usr/bin/wine.
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// "Z:\\tmp\\x" as a .reg string value spells Z:\tmp\x.
std::string RegistryDrivePath(const std::string& unixPath) {
  // fs::absolute first resolves a relative path against the working directory; the Z: spelling
  // names the Unix path because the constructor links z: to the root.
  std::string text = "Z:";
  for (char c : fs::absolute(unixPath).string()) text += c == '/' ? std::string("\\\\") : std::string(1, c);
  return text;
}

// A registry file with each line that starts with a given text replaced.
void CopyReplacingLines(const fs::path& from, const fs::path& to, const std::map<std::string, std::string>& replacements) {
  // Both files are opened in binary mode; a missing source opens no stream, the loop never runs
  // and the copy comes out empty.
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  std::string line;
  // getline drops each '\n' and the write adds one back, so every output line ends with '\n', the
  // last too, while any '\r' stays inside the line.
  while (std::getline(in, line)) {
    // rfind(start, 0) == 0 is a prefix test; the whole line becomes the replacement, and keys are
    // tried in map order against the already replaced line.
    for (const auto& [start, replacement] : replacements)
      if (line.rfind(start, 0) == 0) line = replacement;
    out << line << '\n';
  }
}

}  // namespace

std::string WindowsProgram() { return EnvOr("FWDL_WINDOWS_PROGRAM", ""); }

WinePrefix::WinePrefix(const std::string& programData) : path_(programData + "/wineprefix") {
  const fs::path source = EnvOr("FWDL_WINE_TEMPLATE", "");
  // Throws before anything is written when the template is unset or has no system.reg.
  if (source.empty() || !fs::exists(source / "system.reg")) throw std::runtime_error("no Wine template prefix");
  fs::create_directories(fs::path(path_) / "dosdevices");
  // copy_file with default options throws if the file already exists, so the prefix folder must be
  // new.
  for (const char* file : {".update-timestamp", "userdef.reg"}) fs::copy_file(source / file, fs::path(path_) / file);
  // The temporary folder is the test's own too: drive C: is shared by the tests running at once.
  const std::string temp = programData + "/wine-temp";
  fs::create_directories(temp);
  CopyReplacingLines(source / "user.reg", fs::path(path_) / "user.reg",
                     {{"\"TEMP\"=", "\"TEMP\"=\"" + RegistryDrivePath(temp) + "\""},
                      {"\"TMP\"=", "\"TMP\"=\"" + RegistryDrivePath(temp) + "\""}});

  // Only the text up to the colon is matched, so the value's type marker is kept and only what
  // follows it is replaced.
  const std::string programDataLine = "\"ProgramData\"=str(2):";
  CopyReplacingLines(source / "system.reg", fs::path(path_) / "system.reg",
                     {{programDataLine, programDataLine + "\"" + RegistryDrivePath(programData) + "\""}});
  Link("c:", (source / "drive_c").string());
  Link("z:", "/");

  // The first program in a prefix starts Wine's services; they are started here, with no
  // pipe of a test's program to hold open.
  RunProgram(Command({WindowsProgram(), "--version"}), Env(), std::chrono::seconds(120));
}

WinePrefix::~WinePrefix() {
  // Env() carries WINEPREFIX, so -k stops this prefix's wineserver; 30 seconds are allowed.
  RunProgram({EnvOr("FWDL_WINESERVER", "/usr/bin/wineserver"), "-k"}, Env(), std::chrono::seconds(30));
}

std::map<std::string, std::string> WinePrefix::Env() const {
  // WINEDEBUG=-all silences Wine's debug output; the overrides leave mscoree and mshtml unloaded
  // and disable winemenubuilder.exe.
  return {{"WINEPREFIX", path_}, {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"}};
}

std::vector<std::string> WinePrefix::Command(const std::vector<std::string>& argv) const {
  std::vector<std::string> command = {EnvOr("FWDL_WINE", "/usr/bin/wine")};
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

void WinePrefix::Link(const std::string& dosName, const std::string& target) const {
  const fs::path link = fs::path(path_) / "dosdevices" / dosName;
  std::error_code ec;
  // Any earlier link is removed first, ignoring the error when there is none, since create_symlink
  // fails on an existing name.
  fs::remove(link, ec);
  fs::create_symlink(target, link);
}

void WinePrefix::MirrorDosDevices(const std::string& folder) const {
  std::error_code ec;
  // The error_code overload turns a missing or unreadable folder into an empty loop instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (!entry.is_symlink()) continue;
    // The link's target text is copied as read, without resolving it.
    Link(entry.path().filename().string(), fs::read_symlink(entry.path()).string());
  }
}

std::string WithLinuxLineEnds(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A CR is dropped only when a LF follows it: "a\r\nb\r" becomes "a\nb\r".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}
