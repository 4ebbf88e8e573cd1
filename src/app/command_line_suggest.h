#pragma once
// The option an operator most likely meant, for the warnings about arguments the passes
// ignore or read as another option ("-flsh": -flash; "-verfy:2.18": -verify:2.18).
#include <string>
#include <vector>

// An option as the help writes it: "-port:" with its placeholder "NAME", "-flash" without.
struct OptionSpelling {
  std::string written;      // "-port:", "-flash", "--events-fd="
  std::string placeholder;  // for a value that was not typed; empty: takes no value
};

// Edits (insert, delete, replace, swap two neighbours) that turn one text into the other.
size_t EditDistance(const std::string& a, const std::string& b);

// The candidate nearest to `typed` (one argument as written, with its leading marks), with
// the value typed after ":" or "=" (or else `value`, or else the placeholder) put in its place;
// empty when no candidate is near enough to be a slip of the keyboard.
std::string NearestOption(const std::string& typed, const std::vector<OptionSpelling>& candidates,
                          const std::string& value = {});

// An argument written in shell form: quoted when it holds a blank.
std::string ShellWord(const std::string& argument);
