#pragma once
// Reading the printer's answer to the revision query: 16-bit little-endian characters that
// hold "REV:", then, behind the first "-" after it, the revision.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/text.h"

// Where "REV:" may begin, in characters.
inline constexpr size_t kRevisionSearchPositions = 320;
// Characters of the revision that count.
inline constexpr size_t kRevisionCompareLength = 4;

// True when the revision in `answer` (`size` bytes) equals `expected` over its first four
// characters, letter case of A-Z ignored; a shorter text matches only where both end.
bool RevisionAnswerMatches(const uint8_t* answer, size_t size, TextView expected);
// The printer's revision as it stands behind the "-": up to the first character below a blank
// (its line end); nothing when the answer holds no "REV:" with a "-" after it.
std::optional<Text> RevisionInAnswer(const uint8_t* answer, size_t size);
