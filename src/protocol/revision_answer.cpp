#include "protocol/revision_answer.h"

namespace {

constexpr TextView kRevisionMarker = u"REV:";

Text AnswerCharacters(const uint8_t* answer, size_t size) {
  Text chars(size / 2, u'\0');
  for (size_t i = 0; i < chars.size(); ++i) {
    chars[i] = static_cast<char16_t>(answer[2 * i] | (answer[2 * i + 1] << 8));
  }
  return chars;
}

}  // namespace

bool RevisionAnswerMatches(const uint8_t* answer, size_t size, TextView expected) {
  const Text chars = AnswerCharacters(answer, size);
  const TextView view(chars);
  size_t marker = TextView::npos;
  for (size_t pos = 0; pos < kRevisionSearchPositions && pos + kRevisionMarker.size() <= view.size(); ++pos) {
    if (EqualsNoCase(view.substr(pos, kRevisionMarker.size()), kRevisionMarker)) {
      marker = pos;
      break;
    }
  }
  if (marker == TextView::npos) return false;

  // The text ends at its first zero character, or at the end of what was read.
  const TextView rest = view.substr(marker, view.find(u'\0', marker) - marker);
  const size_t dash = rest.find(u'-');
  if (dash == TextView::npos) return false;
  return EqualsNoCaseN(rest.substr(dash + 1), expected, kRevisionCompareLength);
}
