// Port names on Windows: the system's own device namespace resolves them, so a name only
// gets its "\\.\" prefix here.
#include <algorithm>
#include <cerrno>

#include "platform/dos_devices.h"
#include "platform/files.h"

namespace platform {
namespace {

bool IsDriveLetterPath(const std::string& text) {
  return text.size() > 2 && text[1] == ':' && (text[2] == '\\' || text[2] == '/') &&
         ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(std::string text) {
  for (char& c : text) c = Lower(c);
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

}  // namespace

// Windows keeps its DOS device links itself.
std::string DosDevicesFolder() { return {}; }

int MakePrivateSettingsFolder(const std::string& quillmorFolder, const std::string&) {
  const FileResult made = EnsurePrivateDirectories(quillmorFolder);
  return made ? 0 : made.kind == FileResult::SystemError ? made.error : ENOTDIR;
}

bool ResolveDosDevice(const Text& name, std::string& path, int& err) {
  std::string text = ToUtf8(name);
  // Device paths (USB printer interfaces, "\\.\COM12") and paths of files stay as they are;
  // a file is refused when it is opened.
  if (text.rfind("\\\\", 0) == 0 || IsDriveLetterPath(text)) {
    path = text;
    return true;
  }
  if (!text.empty() && text.back() == ':') text.pop_back();
  if (text.empty() || text == "." || text == ".." || text.find_first_of("/\\:") != std::string::npos ||
      std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    err = ENOENT;
    return false;
  }
  path = "\\\\.\\" + text;
  return true;
}

bool SameDevice(const std::string& a, const std::string& b) { return Lowered(a) == Lowered(b); }

std::vector<NumberedDevice> NumberDevices(const std::vector<NumberedDevice>& pinned,
                                          const std::vector<std::string>& /*detectedDevnodes*/) {
  return pinned;  // the system numbers its ports
}

}  // namespace platform
