#pragma once
// Texts are UTF-16 inside the program; UTF-8 at the edges (paths, terminal, toolkits).
#include <cstdint>
#include <string>
#include <string_view>

using Text = std::u16string;
using TextView = std::u16string_view;

Text FromUtf8(std::string_view utf8);
std::string ToUtf8(TextView text);

// One character per byte (the printer's answers).
Text FromLatin1(std::string_view bytes);
// The low 8 bits of every unit (bytes sent to the printer from a text).
std::string ToLow8(TextView text);

// Reads a decimal integer the way _wtoi does: leading white space, an optional sign, digits
// up to the first non-digit; no digits gives 0. Out-of-range values saturate.
int32_t WToI(TextView text);

char16_t AsciiLower(char16_t c);
Text AsciiLowered(TextView text);
// Case is ignored for A-Z only.
bool EqualsNoCase(TextView a, TextView b);
bool StartsWithNoCase(TextView text, TextView prefix);
// Compares at most `count` units, like _wcsnicmp(a, b, count) == 0 on NUL-free texts.
bool EqualsNoCaseN(TextView a, TextView b, size_t count);

Text DecimalText(int64_t value);
