/*
 * Converts a Windows open-file filter into Qt's filter string. The text is split at bars into name
 * and pattern pairs, and each pattern list is rejoined with blanks. The name's own parenthesised
 * list is then replaced by that rejoined list.
 */
#include "ui/qt/file_filter.h"

#include <vector>

namespace {

std::vector<Text> SplitAtBars(TextView filter) {
  std::vector<Text> parts;
  size_t start = 0;
  // The <= keeps an empty part after a final bar, so "a|b|" gives "a", "b" and "".
  while (start <= filter.size()) {
    const size_t bar = filter.find(u'|', start);
    if (bar == TextView::npos) {
      parts.emplace_back(filter.substr(start));
      break;
    }
    parts.emplace_back(filter.substr(start, bar - start));
    start = bar + 1;
  }
  return parts;
}

Text SpaceSeparated(const Text& patterns) {
  Text out;
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find(u';', start);
    if (end == Text::npos) end = patterns.size();
    Text one = patterns.substr(start, end - start);
    while (!one.empty() && one.front() == u' ') one.erase(0, 1);
    while (!one.empty() && one.back() == u' ') one.pop_back();
    if (!one.empty()) out += (out.empty() ? Text() : Text(u" ")) + one;
    start = end + 1;
  }
  return out;
}

}  // namespace

Text QtFileFilter(TextView windowsFilter) {
  const std::vector<Text> parts = SplitAtBars(windowsFilter);
  Text out;
  // Pairs stop at the first empty name, which the double bar ending a Windows filter produces:
  // "A|*.a||" splits into "A", "*.a", "", "" and yields one pair.
  for (size_t i = 0; i + 1 < parts.size() && !parts[i].empty(); i += 2) {
    const Text patterns = SpaceSeparated(parts[i + 1]);
    if (patterns.empty()) continue;
    Text name = parts[i];
    const size_t open = name.rfind(u'(');
    if (open != Text::npos && name.back() == u')') name.erase(open);
    else name += u' ';
    if (!out.empty()) out += u";;";
    out += name + u"(" + patterns + u")";
  }
  return out;
}
