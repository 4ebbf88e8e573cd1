#include "ui/port_selection.h"

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

int FindStoredPortItem(const std::vector<Text>& items, const Text& stored) {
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
