#include "protocol/revision_answer.h"

#include <algorithm>

namespace {

constexpr TextView kRevisionMarker = u"REV:";

Text AnswerCharacters(const uint8_t* answer, size_t size) {
  Text chars(size / 2, u'\0');
  for (size_t i = 0; i < chars.size(); ++i) {
    chars[i] = static_cast<char16_t>(answer[2 * i] | (answer[2 * i + 1] << 8));
  }
  return chars;
}

// The text behind the first "-" after "REV:", up to its first zero character; none without one.
std::optional<Text> RevisionTail(const uint8_t* answer, size_t size) {
  const Text chars = AnswerCharacters(answer, size);
  const TextView view(chars);
  size_t marker = TextView::npos;
  for (size_t pos = 0; pos < kRevisionSearchPositions && pos + kRevisionMarker.size() <= view.size(); ++pos) {
    if (EqualsNoCase(view.substr(pos, kRevisionMarker.size()), kRevisionMarker)) {
      marker = pos;
      break;
    }
  }
  if (marker == TextView::npos) return std::nullopt;

  // The text ends at its first zero character, or at the end of what was read.
  const TextView rest = view.substr(marker, view.find(u'\0', marker) - marker);
  const size_t dash = rest.find(u'-');
  if (dash == TextView::npos) return std::nullopt;
  return Text(rest.substr(dash + 1));
}

}  // namespace

bool RevisionAnswerMatches(const uint8_t* answer, size_t size, TextView expected) {
  const std::optional<Text> tail = RevisionTail(answer, size);
  return tail && EqualsNoCaseN(*tail, expected, kRevisionCompareLength);
}

std::optional<Text> RevisionInAnswer(const uint8_t* answer, size_t size) {
  std::optional<Text> tail = RevisionTail(answer, size);
  if (!tail) return std::nullopt;
  const auto end = std::find_if(tail->begin(), tail->end(), [](char16_t c) { return c < u' '; });
  tail->erase(end, tail->end());
  return tail;
}
