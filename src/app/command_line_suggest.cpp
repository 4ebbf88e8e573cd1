#include "app/command_line_suggest.h"

#include <algorithm>
#include <limits>

namespace {

std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// "--events-fd=" -> "events-fd"; "-port:" -> "port".
std::string KeywordOf(const std::string& written) {
  const size_t start = written.find_first_not_of("-/");
  std::string keyword = start == std::string::npos ? "" : written.substr(start);
  if (!keyword.empty() && (keyword.back() == ':' || keyword.back() == '=')) keyword.pop_back();
  return Lowered(keyword);
}

// How far a typed keyword may be from a candidate and still count as a slip: none for the
// one- and two-letter options (any letter is one edit from -s), one for short words, two else.
size_t Tolerance(const std::string& keyword) {
  if (keyword.size() <= 2) return 0;
  return keyword.size() <= 5 ? 1 : 2;
}

}  // namespace

size_t EditDistance(const std::string& a, const std::string& b) {
  // Optimal string alignment: Levenshtein plus the swap of two neighbours ("prot" for "port").
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::string NearestOption(const std::string& typed, const std::vector<OptionSpelling>& candidates,
                          const std::string& value) {
  const size_t start = typed.find_first_not_of("-/");
  const std::string body = start == std::string::npos ? "" : typed.substr(start);
  const size_t separator = body.find_first_of(":=");
  const std::string keyword = Lowered(body.substr(0, separator));
  const std::string typedValue = separator == std::string::npos ? "" : body.substr(separator + 1);
  if (keyword.empty()) return {};

  const OptionSpelling* best = nullptr;
  size_t bestDistance = std::numeric_limits<size_t>::max();
  for (const OptionSpelling& candidate : candidates) {
    const std::string name = KeywordOf(candidate.written);
    const size_t distance = EditDistance(keyword, name);
    if (distance <= Tolerance(name) && distance < bestDistance) {
      best = &candidate;
      bestDistance = distance;
    }
  }
  if (!best) return {};
  if (best->placeholder.empty()) return best->written;
  const std::string& given = !typedValue.empty() ? typedValue : !value.empty() ? value : best->placeholder;
  return ShellWord(best->written + given);
}

std::string ShellWord(const std::string& argument) {
  if (argument.find_first_of(" \t") == std::string::npos) return argument;
  // -portsetup:"baud=9600 parity=N": the quotes go around the value, as the help writes it.
  const size_t separator = argument.find_first_of(":=");
  if (argument[0] == '-' && separator != std::string::npos && argument.find_first_of(" \t") > separator)
    return argument.substr(0, separator + 1) + "\"" + argument.substr(separator + 1) + "\"";
  return "\"" + argument + "\"";
}
