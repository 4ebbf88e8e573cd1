/*
 * Keeps the user's last download choices in a SettingsStore and moves them to and from one binary
 * file. Load resolves the path, reads at most the layout's maximum size and parses field by field.
 * It then withholds a port or boot file this user may not take from a file others can write. Save
 * serializes the record, replaces the file atomically and then records this user's own choices.
 * Withheld values answer empty through the getters but go back to the file unchanged unless a
 * setter supplies a different value.
 */
#include "settings/settings_store.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"
#include "platform/path_text.h"
#include "settings/settings_diagnostics.h"
#include "settings/settings_folder.h"
#include "settings/settings_layout.h"
#include "settings/settings_trust.h"

SettingsStore::SettingsStore() = default;

std::string ApplicationDataFolder() { return platform::ApplicationDataFolder(); }

bool SettingsStore::ResolveSettingsPath(const Text& fileName, std::string& path) {
  path.clear();
  std::string folder;
  // Choosing the folder may create it and may report, so every Load and Save repeats the choice.
  if (!ChooseSettingsFolder(SettingsFolders::FromEnvironment(), folder)) return false;

  std::string name = ToUtf8(fileName);
  // Leading slashes and backslashes are stripped, so the default \SettingsDownload becomes
  // SettingsDownload. A name that is all separators, holds another slash, or is . or .. is
  // refused.
  const auto start = name.find_first_not_of("\\/");
  if (start == std::string::npos || name.find('/', start) != std::string::npos || name.substr(start) == "." ||
      name.substr(start) == "..") {
    ReportSettingsFailure(SettingsStep::CreateFile, platform::JoinPath(folder, name), kReasonBadName);
    return false;
  }

  // Nothing is made at the file's own path: an empty file there would outlive a run killed
  // before its first save, and read as damaged. The first save makes it, whole.
  path = platform::JoinPath(folder, name.substr(start));
  return true;
}

bool SettingsStore::Load(const Text& fileName) {
  using settings_layout::kMaxFileSize;
  std::string path;
  if (!ResolveSettingsPath(fileName, path)) return false;
  if (!platform::PathExists(path)) {
    // The first run. Said now when the folder will not take the file the first save makes.
    const platform::FileResult writable = platform::CheckWritableDirectory(platform::FolderOf(path));
    if (!writable) ReportSettingsFailure(SettingsStep::CreateFile, path, writable);
    return false;
  }
  std::string bytes;
  const platform::FileResult read = platform::ReadRegularFile(path, kMaxFileSize, bytes);
  // Any other read failure returns before Parse, leaving the record as it was.
  if (!read && read.kind != platform::FileResult::TooLarge) {
    ReportSettingsFailure(SettingsStep::Read, path, read);
    return false;
  }
  // An oversized file is damaged like any other: what its first bytes hold is applied as far
  // as it parses, and the load fails.
  const bool parsed = Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // Runs even after a failed parse, because fields already applied may include the port and boot
  // file.
  WithholdUntrustedChoices(path);
  if (!read) {
    ReportSettingsFailure(SettingsStep::Read, path, read);
    return false;
  }
  // An empty file is an older version's first run: nothing to report.
  if (!parsed && !bytes.empty()) ReportSettingsFailure(SettingsStep::Read, path, kReasonDamaged);
  return parsed;
}

bool SettingsStore::Save(const Text& fileName) const {
  std::string path;
  if (!ResolveSettingsPath(fileName, path)) return false;
  // Nothing appears at the file's path until the whole record is written and synced.
  const platform::FileResult written = platform::ReplaceFileAtomically(path, Serialize());
  if (!written) ReportSettingsFailure(SettingsStep::Save, path, written);
  else RememberOwnChoices(path, withheldPort_ ? nullptr : &portName_, withheldFile_ ? nullptr : &filePath_);
  return static_cast<bool>(written);
}

void SettingsStore::WithholdUntrustedChoices(const std::string& path) {
  const StoredChoiceTrust trust = JudgeStoredChoices(path, portName_, filePath_);
  // Nothing is withheld when nobody else can write the file, or when both values match this user's
  // own record.
  if (trust.port && trust.file) return;
  withheldBecause_ = "the settings file " + path + " can be changed by other users (" + trust.writers + ")";
  if (!trust.port) {
    withheldPort_ = portName_;
    portName_.clear();
  }
  if (!trust.file) {
    withheldFile_ = filePath_;
    filePath_.clear();
  }
}

void SettingsStore::CopyCommConfigOut(uint8_t* out) const {
  // The caller's buffer must hold kCommConfigSize (52) bytes; the network ports copies likewise
  // need kNetworkPortsSize (255).
  std::memcpy(out, commConfig_.data(), commConfig_.size());
}

void SettingsStore::CopyCommConfigIn(const uint8_t* in) {
  std::memcpy(commConfig_.data(), in, commConfig_.size());
}

bool SettingsStore::CommConfigIsEmpty() const {
  // All zeros is the state a new store or ClearCommConfig leaves.
  return std::all_of(commConfig_.begin(), commConfig_.end(), [](uint8_t b) { return b == 0; });
}

void SettingsStore::CopyNetworkPortsOut(uint8_t* out) const {
  std::memcpy(out, networkPorts_.data(), networkPorts_.size());
}

void SettingsStore::CopyNetworkPortsIn(const uint8_t* in) {
  std::memcpy(networkPorts_.data(), in, networkPorts_.size());
}

Text SettingsStore::NetworkPortsText() const {
  return settings_layout::TextUpToTerminator(networkPorts_.data(), networkPorts_.size());
}

std::vector<Text> SettingsStore::NetworkPortEntries() const {
  const Text list = NetworkPortsText();
  std::vector<Text> entries;
  size_t pos = 0;
  // Runs of spaces are skipped, so " a  b " gives two entries, a and b.
  while (pos < list.size()) {
    const size_t start = list.find_first_not_of(u' ', pos);
    if (start == Text::npos) break;
    size_t end = list.find(u' ', start);
    if (end == Text::npos) end = list.size();
    entries.push_back(list.substr(start, end - start));
    pos = end;
  }
  return entries;
}

bool SettingsStore::AppendNetworkPort(const Text& endpoint) {
  // 255 bytes: at most 126 UTF-16 units of text and their terminator.
  constexpr size_t kTextLimit = (kNetworkPortsSize - 2) / 2;
  const Text list = NetworkPortsText();
  // An empty endpoint, or one already listed, leaves the field untouched.
  if (endpoint.empty()) return false;
  for (const Text& entry : NetworkPortEntries())
    if (entry == endpoint) return false;
  const Text grown = list + u" " + endpoint;
  if (grown.size() > kTextLimit) return false;
  // Rewrites from the old terminator's position through a new 0x0000 terminator. Bytes after it
  // keep what they held. The highest byte written is 2*126+1 = 253, inside the 255-byte field.
  for (size_t i = list.size(); i <= grown.size(); ++i) {
    const char16_t unit = i < grown.size() ? grown[i] : u'\0';
    networkPorts_[2 * i] = static_cast<uint8_t>(unit & 0xFF);
    networkPorts_[2 * i + 1] = static_cast<uint8_t>(unit >> 8);
  }
  return true;
}

std::string SettingsStore::Serialize() const {
  using namespace settings_layout;
  std::string out;
  // A withheld value goes back as it was read: this run did not choose another.
  const Text& filePath = withheldFile_ ? *withheldFile_ : filePath_;
  const Text& portName = withheldPort_ ? *withheldPort_ : portName_;
  // With both texts empty this reserves 359 + 2 + 2 = 363 bytes.
  out.reserve(FileSize(filePath.size(), portName.size()));
  // Field order must match Parse exactly: three words, two texts, three integers, two blocks.
  PutWord(out, version_);
  PutWord(out, stamp1_);
  PutWord(out, stamp2_);
  PutText(out, filePath);
  PutText(out, portName);
  PutInteger(out, noMessages_);
  PutInteger(out, speedIndex_);
  PutInteger(out, xonXoff_);
  PutBlock(out, commConfig_.data(), commConfig_.size());
  PutBlock(out, networkPorts_.data(), networkPorts_.size());
  return out;
}

bool SettingsStore::Parse(const uint8_t* data, size_t size) {
  using namespace settings_layout;
  // Cleared first, so a later parse never keeps withholding values from an earlier file.
  withheldFile_.reset();
  withheldPort_.reset();
  // An empty image fails at once and leaves every field as it was.
  if (size == 0) return false;
  Reader in(data, size);
  uint32_t word = 0;
  if (!in.Word(word)) return false;
  version_ = word;
  if (!in.Word(word)) return false;
  stamp1_ = word;
  if (!in.Word(word)) return false;
  stamp2_ = word;
  Text text;
  // Each field is stored as soon as it reads. A file cut short leaves the earlier fields applied
  // and the later ones at their previous values.
  if (!in.TextField(text)) return false;
  filePath_ = text;
  if (!in.TextField(text)) return false;
  portName_ = text;
  int32_t value = 0;
  if (!in.IntegerField(value)) return false;
  noMessages_ = value;
  if (!in.IntegerField(value)) return false;
  speedIndex_ = value;
  if (!in.IntegerField(value)) return false;
  xonXoff_ = value;
  if (!in.BlockField(commConfig_.data(), commConfig_.size())) return false;
  if (!in.BlockField(networkPorts_.data(), networkPorts_.size())) return false;
  // Bytes after the last block fail the parse, even though every field was already applied.
  return in.AtEnd();
}
