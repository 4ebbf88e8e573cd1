/*
 * Decides whether a stored port and boot file, taken from a settings file others can write, may be
 * used. It compares them with a private record of this user's last saved choices. Save calls
 * RememberOwnChoices after writing, Load calls JudgeStoredChoices right after parsing, and
 * ReportWithheldChoices explains what was left out. The record holds port= and file= lines in the
 * user's state folder, and is read or written only when no one else can write it.
 */
#include "settings/settings_trust.h"

#include "common/diagnostics.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "settings/settings_store.h"

namespace {

constexpr char kFolderName[] = "Quillmor";
constexpr char kRecordName[] = "OwnChoices";
constexpr size_t kRecordLimit = 64 * 1024;
constexpr char kPortKey[] = "port=";
constexpr char kFileKey[] = "file=";

struct OwnChoices {
  // The have flags tell an absent line apart from one with an empty value.
  bool havePort = false, haveFile = false;
  std::string port, file;
};

// A record that someone else could have planted proves nothing.
bool RecordUsable(const std::string& record) {
  return !record.empty() && platform::OtherWritersOf(record).empty();
}

OwnChoices ReadOwnChoices() {
  OwnChoices choices;
  const std::string record = OwnChoicesFile();
  std::string bytes;
  // An unusable or unreadable record gives no own choices, so every non-empty value from a shared
  // file is withheld.
  if (!RecordUsable(record) || !platform::ReadRegularFile(record, kRecordLimit, bytes)) return choices;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos) break;  // a torn last line counts for nothing
    const std::string line = bytes.substr(at, end - at);
    // A later line for the same key overwrites an earlier one; unknown lines are ignored.
    if (line.rfind(kPortKey, 0) == 0) {
      choices.havePort = true;
      choices.port = line.substr(sizeof kPortKey - 1);
    } else if (line.rfind(kFileKey, 0) == 0) {
      choices.haveFile = true;
      choices.file = line.substr(sizeof kFileKey - 1);
    }
    at = end + 1;
  }
  return choices;
}

// A value with a line break cannot be recorded: it is then never taken from a shared file.
void Put(std::string& out, const char* key, bool have, const std::string& value) {
  if (have && value.find_first_of("\r\n") == std::string::npos) out += key + value + "\n";
}

}  // namespace

std::string OwnChoicesFile() {
  const std::string state = platform::UserStateFolder();
  if (state.empty()) return {};
  return platform::JoinPath(platform::JoinPath(platform::WithoutTrailingSeparators(state), kFolderName), kRecordName);
}

StoredChoiceTrust JudgeStoredChoices(const std::string& settingsPath, const Text& port, const Text& file) {
  StoredChoiceTrust trust;
  // With nothing to judge, ownership is never queried and both values stay trusted.
  if (port.empty() && file.empty()) return trust;
  trust.writers = platform::OtherWritersOf(settingsPath);
  // A file that only this user and root can write is taken as it is.
  if (trust.writers.empty()) return trust;
  const OwnChoices own = ReadOwnChoices();
  // Compared byte for byte as UTF-8 against the recorded line.
  trust.port = port.empty() || (own.havePort && own.port == ToUtf8(port));
  trust.file = file.empty() || (own.haveFile && own.file == ToUtf8(file));
  return trust;
}

void RememberOwnChoices(const std::string& settingsPath, const Text* port, const Text* file) {
  // Nothing is recorded for a file only this user can write, since such a file is never judged.
  if (platform::OtherWritersOf(settingsPath).empty()) return;
  const std::string record = OwnChoicesFile();
  if (record.empty()) return;
  const std::string folder = platform::FolderOf(record);
  // Never made where another user could reach in (a root run with someone's HOME).
  if (!platform::OtherWritersOf(folder).empty() || !platform::EnsurePrivateDirectories(folder)) return;
  // Checked after the folder exists, so a record that others could write is left alone.
  if (!RecordUsable(record)) return;
  OwnChoices own = ReadOwnChoices();
  // Only the given values change; a null pointer keeps the record's existing entry.
  if (port) own = {true, own.haveFile, ToUtf8(*port), own.file};
  if (file) own = {own.havePort, true, own.port, ToUtf8(*file)};
  std::string bytes;
  Put(bytes, kPortKey, own.havePort, own.port);
  Put(bytes, kFileKey, own.haveFile, own.file);
  platform::ReplaceFileAtomically(record, bytes);
}

void ReportWithheldChoices(const SettingsStore& settings, bool portGiven, bool fileGiven) {
  const auto say = [&](const char* what, const Text& value, const char* option) {
    Diagnose(std::string("the stored ") + what + " " + ToUtf8(value) + " is not used: " + settings.WithheldBecause() +
             " and it is not this user's own choice; give " + option + " to use it");
  };
  if (!portGiven && settings.WithheldPort()) say("port", *settings.WithheldPort(), "-port:NAME");
  if (!fileGiven && settings.WithheldFile()) say("boot file", *settings.WithheldFile(), "-readfile:PATH");
}

std::string ImageForPrivateCopy(const std::string& settingsPath, const std::string& bytes) {
  SettingsStore copy;
  // The parse result is ignored. Whatever fields parsed are judged, and unparsed texts stay empty.
  copy.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  const StoredChoiceTrust trust = JudgeStoredChoices(settingsPath, copy.GetPortName(), copy.GetFilePath());
  // Trusted bytes pass through unchanged. Only when something is dropped is the image rebuilt in
  // full.
  if (trust.port && trust.file) return bytes;
  // This copy withholds nothing, so Serialize writes empty texts in place of dropped values.
  if (!trust.port) copy.SetPortName(u"");
  if (!trust.file) copy.SetFilePath(u"");
  return copy.Serialize();
}
