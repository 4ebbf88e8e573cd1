#include "ui/port_selection.h"

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

int FindStoredPortItem(const std::vector<Text>& items, const Text& stored) {
  // No port named is no port chosen: the first listed port is not picked for the user.
  if (stored.empty()) return -1;
  for (size_t i = 0; i < items.size(); ++i) {
    if (EqualsNoCase(items[i], stored) || EqualsNoCase(items[i], stored + u":")) return static_cast<int>(i);
  }
  for (size_t i = 0; i < items.size(); ++i) {
    if (!StartsWithNoCase(items[i], stored)) continue;
    const bool numberGoesOn = !stored.empty() && IsDigit(stored.back()) && items[i].size() > stored.size() &&
                              IsDigit(items[i][stored.size()]);
    if (!numberGoesOn) return static_cast<int>(i);
  }
  return -1;
}

bool StoredPortMayNeedTcpIpPorts(const Text& stored, const std::vector<Text>& endpoints) {
  if (stored.empty()) return false;
  // An item "IP_..." can equal the name or begin with it only if the name begins with "IP_"
  // or is the start of "IP_" itself.
  constexpr char16_t kTcpIpPrefix[] = u"IP_";
  if (StartsWithNoCase(stored, kTcpIpPrefix) || StartsWithNoCase(kTcpIpPrefix, stored)) return true;
  return FindStoredPortItem(endpoints, stored) >= 0;
}
