#pragma once
// The one record of the user's last choices, and its binary settings file.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/files.h"

inline constexpr size_t kCommConfigSize = 52;
inline constexpr size_t kNetworkPortsSize = 255;
using CommConfigBytes = std::array<uint8_t, kCommConfigSize>;
using NetworkPortsBytes = std::array<uint8_t, kNetworkPortsSize>;

inline constexpr char16_t kSettingsFileName[] = u"\\SettingsDownload";

class SettingsStore {
 public:
  SettingsStore();

  // Fills the record from the file; fields are applied as they are parsed. True only when
  // the whole file was read and consumed exactly. A file that cannot be read, or is damaged,
  // gets one diagnostic line; a missing file (the first run) or an empty one does not.
  bool Load(const Text& fileName);
  // Writes the whole record; the old file is replaced atomically. A failure gets one
  // diagnostic line.
  bool Save(const Text& fileName) const;
  // Full path of the settings file; creates the folder when missing (a folder that cannot be
  // made is reported), never the file: Save makes it whole or not at all.
  static bool ResolveSettingsPath(const Text& fileName, std::string& path);

  const Text& GetFilePath() const { return filePath_; }
  // Setting the value in force (the dialog copies its controls back) keeps a withheld one.
  void SetFilePath(const Text& value) {
    if (value != filePath_) withheldFile_.reset();
    filePath_ = value;
  }
  void SetFilePath(const char16_t* value) { SetFilePath(value ? Text(value) : Text()); }
  const Text& GetPortName() const { return portName_; }
  void SetPortName(const Text& value) {
    if (value != portName_) withheldPort_.reset();
    portName_ = value;
  }
  void SetPortName(const char16_t* value) { SetPortName(value ? Text(value) : Text()); }

  // A stored port or boot file that this run may not use (settings_trust.h): its getter answers
  // empty, and the file keeps the value unless this run sets its own.
  const std::optional<Text>& WithheldPort() const { return withheldPort_; }
  const std::optional<Text>& WithheldFile() const { return withheldFile_; }
  // Why, for the diagnostic line.
  const std::string& WithheldBecause() const { return withheldBecause_; }

  int32_t GetNoMessages() const { return noMessages_; }
  void SetNoMessages(int32_t v) { noMessages_ = v; }
  int32_t GetSpeedIndex() const { return speedIndex_; }
  void SetSpeedIndex(int32_t v) { speedIndex_ = v; }
  int32_t GetXonXoff() const { return xonXoff_; }
  void SetXonXoff(int32_t v) { xonXoff_ = v; }
  uint32_t GetStamp1() const { return stamp1_; }
  void SetStamp1(uint32_t v) { stamp1_ = v; }
  uint32_t GetStamp2() const { return stamp2_; }
  void SetStamp2(uint32_t v) { stamp2_ = v; }
  uint32_t GetVersion() const { return version_; }
  void SetVersion(uint32_t v) { version_ = v; }

  void CopyCommConfigOut(uint8_t* out) const;
  void CopyCommConfigIn(const uint8_t* in);
  void ClearCommConfig() { commConfig_.fill(0); }
  bool CommConfigIsEmpty() const;

  void CopyNetworkPortsOut(uint8_t* out) const;
  void CopyNetworkPortsIn(const uint8_t* in);
  // The text of NetworkPorts up to its first 0x0000 unit, never past the field's end.
  Text NetworkPortsText() const;
  // The remembered endpoints: NetworkPortsText split at its spaces.
  std::vector<Text> NetworkPortEntries() const;
  // Appends " <endpoint>" when it is not listed yet (whole entries: 10.0.0.5:91 is not listed
  // by 10.0.0.5:9100) and the longer list still fits the field; true when it was added.
  bool AppendNetworkPort(const Text& endpoint);

  // The file image of the whole record (what Save writes).
  std::string Serialize() const;
  // Parses a file image into the record (what Load does after reading the file).
  bool Parse(const uint8_t* data, size_t size);

 private:
  void WithholdUntrustedChoices(const std::string& path);

  Text filePath_;
  Text portName_;
  CommConfigBytes commConfig_{};
  NetworkPortsBytes networkPorts_{};
  int32_t noMessages_ = 0;
  int32_t speedIndex_ = 3;
  int32_t xonXoff_ = 1;
  uint32_t stamp2_ = 0x02150363;
  uint32_t stamp1_ = 0x01000563;
  uint32_t version_ = 0x01000063;
  std::optional<Text> withheldFile_;
  std::optional<Text> withheldPort_;
  std::string withheldBecause_;
};

// The machine-wide application-data folder: $PROGRAMDATA when set and not empty, else /var/lib.
std::string ApplicationDataFolder();
