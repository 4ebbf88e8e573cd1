#pragma once
// The little XML the JUnit report needs: text made safe for XML 1.0.

#include <string>
#include <string_view>

// Escapes & < > " ' and replaces what XML 1.0 cannot hold at all (control characters other
// than tab, line feed and carriage return; bytes that are no UTF-8) with U+FFFD, so that a
// printer's or a child's stray bytes never make the report unreadable.
std::string XmlEscaped(std::string_view text);
