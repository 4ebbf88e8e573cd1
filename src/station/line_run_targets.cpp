/*
 * Makes, for each port name of a line run, a key that is equal for every name reaching one
 * printer, and reports the first pair of names that share a key. EveryPrinterOnce resolves each
 * name to its device through one IOComm set to the given directory, then builds keys with
 * TargetKey. TargetKey picks the kind of key from the device: a file identity for a path, a
 * normalised address and port for an endpoint, the folded name when nothing is reached. The
 * leading kind word keeps keys of different kinds from ever matching.
 */
#include "station/line_run_targets.h"

#include <unordered_map>

#include "app/list_ports.h"
#include "comm/io_comm.h"
#include "common/diagnostics.h"
#include "discovery/port_directory.h"
#include "platform/file_identity.h"
#include "platform/port_device.h"

namespace {

// Only ASCII letters are folded; every other byte is kept, so names compare without case only in
// ASCII.
std::string Folded(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Any device not starting with a slash or backslash is taken as a host:port endpoint.
bool IsPath(const std::string& device) { return !device.empty() && (device[0] == '/' || device[0] == '\\'); }

// As the connection reads it: an IPv4 address and the port's leading digits.
std::string EndpointKey(const std::string& endpoint) {
  // The last colon splits, so the host keeps any earlier colons; with no colon the whole text is
  // the host and the port text is empty.
  const size_t colon = endpoint.rfind(':');
  const std::string host = endpoint.substr(0, colon);
  const Text portText = FromUtf8(colon == std::string::npos ? std::string() : endpoint.substr(colon + 1));
  uint32_t address = 0;
  std::string shownHost = Folded(host);
  // An address that parses is printed as dotted digits from its four bytes, so two spellings of
  // one address give one key; a host name stays as folded text.
  if (platform::ParseIpv4(host, address)) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
    shownHost = std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
                std::to_string(bytes[3]);
  }
  return "tcp " + shownHost + ":" + std::to_string(WToI(portText));
}

}  // namespace

std::string TargetKey(const std::string& name, const std::optional<std::string>& device) {
  if (!device) {
    std::string bare = Folded(name);
    // "com7:" and "COM7" both give "name COM7".
    if (!bare.empty() && bare.back() == ':') bare.pop_back();
    return "name " + bare;
  }
  if (!IsPath(*device)) return EndpointKey(*device);
  const std::string identity = platform::FileIdentity(*device);
  // With no identity found, the path text itself is the key, so only an identical spelling then
  // matches.
  return identity.empty() ? "path " + *device : identity;
}

std::optional<std::pair<size_t, size_t>> FirstDuplicate(const std::vector<std::string>& keys) {
  std::unordered_map<std::string, size_t> first;
  for (size_t i = 0; i < keys.size(); ++i) {
    // emplace keeps the first index of a key, so keys {a, b, a} answer (0, 2).
    const auto [at, fresh] = first.emplace(keys[i], i);
    if (!fresh) return std::make_pair(at->second, i);
  }
  return std::nullopt;
}

bool EveryPrinterOnce(const std::vector<std::string>& names, PortDirectory* directory) {
  PortDirectoryHold hold(directory);
  IOComm port;
  port.SetDirectory(directory);
  std::vector<std::string> keys;
  std::vector<std::optional<std::string>> devices;
  for (const std::string& name : names) {
    devices.push_back(DeviceOfPort(port, FromUtf8(name)));
    keys.push_back(TargetKey(name, devices.back()));
  }
  const auto duplicate = FirstDuplicate(keys);
  if (!duplicate) return true;
  const auto [a, b] = *duplicate;
  const auto shown = [&](size_t i) { return names[i] + (devices[i] ? " (" + *devices[i] + ")" : std::string()); };
  Diagnose("--ports: " + shown(a) + " and " + shown(b) + " name the same printer; name each printer once");
  return false;
}
