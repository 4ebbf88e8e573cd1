#include "common/terminal_text.h"

#include <cstdio>

std::string TerminalSafe(const std::string& utf8, bool keepLineFeeds) {
  std::string out;
  out.reserve(utf8.size());
  char escaped[8];
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if ((byte == '\n' || byte == '\t') && keepLineFeeds) {
      out.push_back(utf8[i]);
    } else if (byte < 0x20 || byte == 0x7F) {
      // ESC (0x1b) becomes the four characters \x1b; the 8-byte buffer holds them and the
      // terminating NUL.
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else if (byte == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      // U+0080..U+009F in UTF-8: terminals take these as C1 controls.
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(utf8[i + 1]));
      out += escaped;
      ++i;
    } else {
      out.push_back(utf8[i]);
    }
  }
  return out;
}
