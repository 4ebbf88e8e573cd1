/*
 * Converts between UTF-8 at the edges and the UTF-16 Text used inside, with one-unit-per-byte
 * conversions for printer traffic. Also holds a _wtoi-like integer reader that saturates, and
 * ASCII-only case folding for the name comparisons. Malformed UTF-8 and lone surrogates become
 * U+FFFD instead of failing, so every input yields some text.
 */
#include "common/text.h"

#include <limits>

Text FromUtf8(std::string_view utf8) {
  Text out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (lead < 0x80) {
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      len = 2;
      cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      len = 3;
      cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      len = 4;
      cp = lead & 0x07;
    } else {
      len = 0;  // stray continuation byte or invalid lead
    }
    // A sequence cut off by the end of the input counts as invalid, like a bad continuation byte.
    bool valid = len > 0 && i + len <= utf8.size();
    for (size_t k = 1; valid && k < len; ++k) {
      const unsigned char c = static_cast<unsigned char>(utf8[i + k]);
      if ((c & 0xC0) != 0x80) valid = false;
      else cp = (cp << 6) | (c & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0 with len 2), surrogates and values past U+10FFFF.
    // Only one byte is consumed on failure, so the next byte is tried again as a lead: E2 41 gives
    // U+FFFD then 'A'.
    if (!valid || (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      i += 1;
      continue;
    }
    // U+1F600 minus 0x10000 is 0xF600; the high unit is 0xD800 + 0x3D = 0xD83D and the low unit is
    // 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string ToUtf8(TextView text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    // A high surrogate is joined only with a low one right after it; any surrogate left unpaired
    // is written as U+FFFD (EF BF BD).
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      // Only paired surrogates reach this branch, so cp is at most 0x10FFFF and the lead byte is
      // F0..F4.
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

Text FromLatin1(std::string_view bytes) {
  Text out(bytes.size(), u'\0');
  // Each byte becomes the unit of the same value, so 0xE9 reads as U+00E9.
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
  return out;
}

std::string ToLow8(TextView text) {
  std::string out(text.size(), '\0');
  // Drops the high bits of each unit, so U+0141 is sent as 0x41.
  for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(text[i] & 0xFF);
  return out;
}

int32_t WToI(TextView text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Clamping at INT32_MAX + 1 keeps the int64 from overflowing on long digit runs. It also lets
    // "-2147483648" come out exact after negation, while "99999999999" saturates to INT32_MAX.
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) {
      value = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    }
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Only A-Z move, by 32; every other unit, accented letters included, is left as it is.
char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

Text AsciiLowered(TextView text) {
  Text out(text);
  for (auto& c : out) c = AsciiLower(c);
  return out;
}

bool EqualsNoCase(TextView a, TextView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

bool StartsWithNoCase(TextView text, TextView prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool EqualsNoCaseN(TextView a, TextView b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const char16_t ca = i < a.size() ? AsciiLower(a[i]) : u'\0';
    const char16_t cb = i < b.size() ? AsciiLower(b[i]) : u'\0';
    if (ca != cb) return false;
    // Units past the end read as NUL, so a shorter text matches only where the other ends too.
    // With a count of 3, "COM1" equals "com"; with 4 it does not, since '1' meets NUL.
    if (ca == u'\0') return true;
  }
  return true;
}

Text DecimalText(int64_t value) {
  // to_string yields only ASCII digits and '-', so each char widens to one unit.
  const std::string s = std::to_string(value);
  return Text(s.begin(), s.end());
}
