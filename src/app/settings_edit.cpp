/*
 * Parses "NAME=VALUE" into a SettingChange by looking NAME up in kSettings and applies it to a
 * SettingsStore. LoadWithChanges loads the store and applies the changes, and it saves only when
 * there is a change. WriteSettingsJson writes the store as one ordered JSON object, with the
 * binary line record decoded through the commconfig field helpers.
 */
#include "app/settings_edit.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "comm/comm_config.h"
#include "protocol/command_table.h"
#include "settings/settings_store.h"

using Json = nlohmann::ordered_json;

namespace {

// highest is the largest value taken as it stands; only Speed also takes a larger number, as a
// baud rate.
struct SettingRow {
  const char* name;
  SettingChange::Name id;
  int32_t highest;
};
constexpr SettingRow kSettings[] = {
    {"no-messages", SettingChange::Name::NoMessages, 1},
    {"xon-xoff", SettingChange::Name::XonXoff, 1},
    {"speed", SettingChange::Name::Speed, 5},
};

// A code outside 0..4 gives nullptr, and LineJson then writes the raw number.
const char* ParityName(uint32_t code) {
  switch (code) {
    case 0: return "none";
    case 1: return "odd";
    case 2: return "even";
    case 3: return "mark";
    case 4: return "space";
  }
  return nullptr;
}

// Code 1 means one and a half stop bits; an unknown code becomes JSON null.
Json StopBits(uint32_t code) {
  switch (code) {
    case 0: return 1;
    case 1: return 1.5;
    case 2: return 2;
  }
  return nullptr;
}

const char* ControlName(uint32_t mode) {
  static const char* const names[] = {"off", "on", "handshake", "toggle"};
  // Masking with 3 keeps the index within the four names, whatever the mode.
  return names[mode & 3];
}

Json LineJson(const CommConfigBytes& record, bool empty) {
  // An empty record gives "line": null instead of decoded zeros.
  if (empty) return nullptr;
  using namespace commconfig;
  const uint32_t parity = Get(record, kParity);
  const int32_t handshake = HandshakeFromFlags(record);
  return {{"baud", Get(record, kBaudRate)},
          {"data_bits", Get(record, kByteSize)},
          {"parity", ParityName(parity) ? Json(ParityName(parity)) : Json(parity)},
          {"stop_bits", StopBits(Get(record, kStopBits))},
          {"handshake", handshake == 2 ? "hardware" : handshake == 1 ? "xon" : "none"},
          {"xon_out", HasFlag(record, fOutX)},
          {"xon_in", HasFlag(record, fInX)},
          {"cts_out", HasFlag(record, fOutxCtsFlow)},
          {"dsr_out", HasFlag(record, fOutxDsrFlow)},
          {"dtr", ControlName(DtrControl(record))},
          {"rts", ControlName(RtsControl(record))},
          {"flags", Flags(record)}};
}

// Splits on single spaces and skips the empty pieces that repeated or trailing spaces leave; "a  b
// " gives ["a","b"].
Json Endpoints(const Text& text) {
  Json list = Json::array();
  size_t at = 0;
  while (at < text.size()) {
    const size_t blank = text.find(u' ', at);
    const size_t end = blank == Text::npos ? text.size() : blank;
    if (end > at) list.push_back(ToUtf8(text.substr(at, end - at)));
    // After the last piece, at passes size() and the loop ends.
    at = end + 1;
  }
  return list;
}

}  // namespace

std::optional<SettingChange> ParseSettingChange(const std::string& text) {
  // The name ends at the first '='; in "speed=3=4" the value "3=4" later fails the full-parse
  // check.
  const size_t equals = text.find('=');
  if (equals == std::string::npos) return std::nullopt;
  const std::string name = text.substr(0, equals);
  const std::string value = text.substr(equals + 1);
  for (const SettingRow& row : kSettings) {
    if (name != row.name) continue;
    int32_t number = -1;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // This rejects an empty value, text after the digits, a sign ("+1" fails because from_chars
    // takes no '+'), a negative number and one too large for int32_t.
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || number < 0) return std::nullopt;
    if (number <= row.highest) return SettingChange{row.id, number};
    if (row.id != SettingChange::Name::Speed) return std::nullopt;
    // speed=115200: the baud rate names its index in the table.
    for (size_t index = 0; index < kSpeedSteps.size(); ++index) {
      // Only an exact baud match counts; a number that is neither an index nor a listed rate gives
      // nothing.
      if (static_cast<int64_t>(kSpeedSteps[index].baud) == number) return SettingChange{row.id, static_cast<int32_t>(index)};
    }
    return std::nullopt;
  }
  // The name matched no row.
  return std::nullopt;
}

// The value is not checked here; it relies on ParseSettingChange's ranges.
void ApplySettingChange(SettingsStore& settings, const SettingChange& change) {
  switch (change.name) {
    case SettingChange::Name::NoMessages: settings.SetNoMessages(change.value); break;
    case SettingChange::Name::XonXoff: settings.SetXonXoff(change.value); break;
    case SettingChange::Name::Speed: settings.SetSpeedIndex(change.value); break;
  }
}

bool LoadWithChanges(SettingsStore& settings, const Text& fileName, const std::vector<SettingChange>& changes) {
  settings.Load(fileName);
  // Without changes nothing is saved, so the file stays untouched and the result is true.
  if (changes.empty()) return true;
  for (const SettingChange& change : changes) ApplySettingChange(settings, change);
  return settings.Save(fileName);
}

void WriteSettingsJson(const SettingsStore& settings, std::ostream& out) {
  // Zeroed first, so any byte the copy does not write reads as zero.
  CommConfigBytes line{};
  settings.CopyCommConfigOut(line.data());
  const Json json = {{"v", 1},
                     {"port", ToUtf8(settings.GetPortName())},
                     {"file", ToUtf8(settings.GetFilePath())},
                     {"speed_index", settings.GetSpeedIndex()},
                     {"no_messages", settings.GetNoMessages()},
                     {"xon_xoff", settings.GetXonXoff()},
                     {"line", LineJson(line, settings.CommConfigIsEmpty())},
                     {"network_ports", Endpoints(settings.NetworkPortsText())},
                     {"version", settings.GetVersion()},
                     {"stamp1", settings.GetStamp1()},
                     {"stamp2", settings.GetStamp2()}};
  // Indented by two spaces, with non-ASCII characters left as they are, and invalid UTF-8 replaced
  // instead of making dump throw.
  out << json.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}
