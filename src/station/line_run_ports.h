#pragma once
// Which printers a line run drives, and the command line each one's child process gets.
#include <string>
#include <vector>

#include "app/program_options.h"

// A ports file's text: one name a line; blanks at either end and empty lines are skipped,
// so that a file written on Windows (CR LF) reads the same.
std::vector<std::string> PortsFromFileText(const std::string& text);

// The number under which a child finds its event pipe.
inline constexpr int kChildEventsFd = 3;

// The child's arguments (after the program's path): the user's arguments without the options
// that belong to the line run, the port put first and in place of every "-port:" so that
// it holds for every option of both passes, then what makes the child report to us.
std::vector<std::string> ChildArguments(const std::vector<std::string>& userArguments, const std::string& port);

// True for our own options that only the parent reads.
bool IsLineRunOption(const std::string& argument);
