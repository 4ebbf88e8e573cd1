#pragma once
// Text for a terminal: a printer's answer or a port name can carry control characters (an
// escape sequence would move the cursor, retitle or clear the terminal). Machine-readable
// output (events, JSON) keeps the exact text; only what a person reads is escaped.
#include <string>

// C0 controls and DEL as "\x1b", C1 controls (U+0080..U+009F, CSI among them) as "\u009b";
// line feeds (and tabs) are kept when keepLineFeeds is true. Everything else, UTF-8 included,
// passes unchanged.
std::string TerminalSafe(const std::string& utf8, bool keepLineFeeds = true);
