#pragma once
// --set NAME=VALUE: a stored setting changed without the window (its menu and slider stay
// the way to do it with one), and --settings: the stored settings as JSON for a technician.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/text.h"

class SettingsStore;

struct SettingChange {
  enum class Name { NoMessages, XonXoff, Speed } name;
  int32_t value;
};

// "no-messages=0|1", "xon-xoff=0|1", "speed=0..5" or the baud rate of one of those indices
// ("speed=115200" is "speed=3"); nothing for any other text.
std::optional<SettingChange> ParseSettingChange(const std::string& text);
void ApplySettingChange(SettingsStore& settings, const SettingChange& change);
// For --settings and --list-ports, which otherwise write nothing: loads the stored settings
// and, when --set gave changes, applies them and saves at once. False when that save failed
// (it was reported).
bool LoadWithChanges(SettingsStore& settings, const Text& fileName, const std::vector<SettingChange>& changes);

// One JSON object: port, file, speed index, the two switches, the line configuration decoded,
// the remembered endpoints, and the record's version and stamps.
void WriteSettingsJson(const SettingsStore& settings, std::ostream& out);
