/*
 * Recognises PostgreSQL connection URLs by their scheme and hides the passwords they carry before
 * they reach diagnostics. MaskedUrl works on a copy in two passes. The first covers the password
 * between the user name and the last '@' of the authority; the second covers each password= query
 * parameter.
 */
#include "station/history_db_url.h"

#include <algorithm>
#include <cctype>

namespace {

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  // Only the text's letters are folded to lower case, so the prefix must be given in lower case.
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char wanted, char given) { return std::tolower(static_cast<unsigned char>(given)) == wanted; });
}

constexpr const char* kMask = "***";

}  // namespace

bool IsPostgresUrl(const std::string& text) {
  return StartsWithNoCase(text, "postgresql://") || StartsWithNoCase(text, "postgres://");
}

std::string MaskedUrl(const std::string& url) {
  std::string masked = url;
  const size_t scheme = masked.find("://");
  if (scheme == std::string::npos) return masked;
  const size_t authorityStart = scheme + 3;
  const size_t authorityEnd = std::min(masked.find_first_of("/?#", authorityStart), masked.size());
  // The last '@' of the authority ends the user part: a password may itself hold an '@'.
  const size_t at = masked.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
  if (at != std::string::npos && at >= authorityStart) {
    const size_t colon = masked.find(':', authorityStart);
    if (colon != std::string::npos && colon < at) masked.replace(colon + 1, at - colon - 1, kMask);
  }
  // Parameters: "password=..." up to the next '&' or '#'.
  const size_t query = masked.find('?');
  if (query == std::string::npos) return masked;
  for (size_t at2 = query + 1; at2 < masked.size();) {
    const size_t end = std::min(masked.find_first_of("&#", at2), masked.size());
    if (StartsWithNoCase(masked.substr(at2, end - at2), "password=")) {
      masked.replace(at2 + 9, end - at2 - 9, kMask);
      // Moves past "password=***" so that the loop lands on the '&' or '#' that ended the
      // parameter, or on the end.
      at2 += 9 + 3;
    } else {
      at2 = end;
    }
    if (at2 < masked.size() && masked[at2] == '#') break;
    ++at2;
  }
  return masked;
}
