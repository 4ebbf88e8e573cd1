// --help and the man page must list the same options: a new option documented in one and
// forgotten in the other fails here.
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/program_options.h"

namespace {

using Names = std::set<std::string>;

// An option name with the ":" or "=" that introduces its value, as it is typed.
const char kName[] = R"((--?[a-z][a-z-]*[:=]?))";

// Each option line of --help starts, after its indent, with the option; one that goes with
// it may follow in brackets ("--list-ports [--json]").
Names HelpOptions(const std::string& help) {
  Names names;
  const std::regex lead(std::string(R"(^\s+)") + kName + R"((?:\s+\[)" + kName + R"(\])?)");
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, lead)) continue;
    for (size_t i = 1; i < match.size(); ++i)
      if (match[i].matched) names.insert(match[i]);
  }
  return names;
}

// In the scdoc source every option is a term line in bold: "*-port:*_NAME_",
// "*--list-ports* [*--json*]".
Names ManOptions(const std::string& source) {
  Names names;
  const std::regex lead(std::string(R"(^\*)") + kName + R"(\*(?:_\w+_)?(?:\s+\[\*)" + kName + R"(\*\])?)");
  std::istringstream lines(source);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, lead)) continue;
    for (size_t i = 1; i < match.size(); ++i)
      if (match[i].matched) names.insert(match[i]);
  }
  return names;
}

std::string ReadFile(const char* path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string Listed(const Names& names) {
  std::string text;
  for (const std::string& name : names) text += name + " ";
  return text;
}

}  // namespace

TEST(ManPage, ListsExactlyTheOptionsOfHelp) {
  const std::string source = ReadFile(FWDL_MAN_SOURCE);
  ASSERT_FALSE(source.empty()) << FWDL_MAN_SOURCE;
  const Names help = HelpOptions(UsageText());
  const Names man = ManOptions(source);
  // Both passes and our own options, value markers included.
  for (const char* expected : {"-port:", "-portsetup:", "-exit", "-s", "--list-ports", "--json", "--stall-limit="})
    EXPECT_TRUE(help.count(expected)) << expected << " not found in --help: " << Listed(help);
  EXPECT_EQ(Listed(man), Listed(help));
}

TEST(ManPage, ExtractionSeesOptionsOnlyWhereTheyAreListed) {
  const Names help = HelpOptions(
      "Usage: download [OPTION]...\n"
      "  -handshake:hardware or xon or none\n"
      "  --list-ports [--json] list the ports [--not-this]\n"
      "EX: Download.exe -port:COM4 -flash\n"
      "                        continued, -delay: in prose\n");
  EXPECT_EQ(Listed(help), "--json --list-ports -handshake: ");
  const Names man = ManOptions(
      "*-port:*_NAME_\n"
      "\tThe port; see *-exit* [*--not-this*].\n"
      "*--list-ports* [*--json*]\n"
      "*-verify:*_REV_\n"
      "\tquillmor-download *-flash*\n");
  EXPECT_EQ(Listed(man), "--json --list-ports -port: -verify: ");
}
