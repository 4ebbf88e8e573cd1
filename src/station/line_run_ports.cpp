/*
 * Reads port names from a ports file's text and builds each child's argument list. Options only
 * the parent reads are dropped, every port option is replaced by the child's own port, and options
 * are appended that make the child run headless and write NDJSON events on descriptor
 * kChildEventsFd.
 */
#include "station/line_run_ports.h"

#include "common/text.h"

namespace {

// Compared as prefixes, so "--watch" also drops any argument that merely begins with it.
constexpr const char* kParentOnly[] = {"--ports=", "--ports-file=", "--report=", "--jobs=", "--events=",
                                         "--events-fd=", "--watch"};

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// What the first pass reads as "port:": one leading "-" or "/" dropped, then the keyword
// compared over five characters, ignoring case. No keyword tried before it can match such
// an argument.
bool IsPortOption(const std::string& argument) {
  Text param = FromUtf8(argument);
  // "-port:COM3", "/PORT:COM3" and "port:COM3" all count, since the leading sign is optional and
  // case is ignored.
  if (!param.empty() && (param[0] == u'-' || param[0] == u'/')) param.erase(0, 1);
  return param.size() >= 5 && EqualsNoCaseN(param, u"port:", 5);
}

}  // namespace

std::vector<std::string> PortsFromFileText(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string name = Trimmed(text.substr(start, end - start));
    if (!name.empty()) names.push_back(name);
    // A last line without a newline ends at text.size(), so start passes the end and the loop
    // stops.
    start = end + 1;
  }
  return names;
}

bool IsLineRunOption(const std::string& argument) {
  for (const char* prefix : kParentOnly)
    if (argument.rfind(prefix, 0) == 0) return true;
  return false;
}

std::vector<std::string> ChildArguments(const std::vector<std::string>& userArguments, const std::string& port) {
  const std::string portOption = "-port:" + port;
  // The port comes first even when the user named none, so the child always has one.
  std::vector<std::string> args = {portOption};
  for (const std::string& argument : userArguments) {
    if (IsLineRunOption(argument)) continue;
    args.push_back(IsPortOption(argument) ? portOption : argument);
  }
  args.push_back("--headless");
  args.push_back("--events=ndjson");
  args.push_back("--events-fd=" + std::to_string(kChildEventsFd));
  return args;
}
