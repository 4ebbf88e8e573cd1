#pragma once
// --set NAME=VALUE: a stored setting changed without the window (its menu and slider stay
// the way to do it with one), and --settings: the stored settings as JSON for a technician.
#include <optional>
#include <ostream>
#include <string>

class SettingsStore;

struct SettingChange {
  enum class Name { NoMessages, XonXoff, Speed } name;
  int32_t value;
};

// "no-messages=0|1", "xon-xoff=0|1", "speed=0..5"; nothing for any other text.
std::optional<SettingChange> ParseSettingChange(const std::string& text);
void ApplySettingChange(SettingsStore& settings, const SettingChange& change);

// One JSON object: port, file, speed index, the two switches, the line configuration decoded,
// the remembered endpoints, and the record's version and stamps.
void WriteSettingsJson(const SettingsStore& settings, std::ostream& out);
