#include "app/command_line.h"

#include <optional>

#include "common/diagnostics.h"

bool FirstPass = true;
int32_t ExitStatus = 0;

namespace {

std::vector<Text> g_arguments;

enum class Option { Reset, PortSetup, Handshake, ReadFile, Port, QuietAll, Quiet, Delay, Flash, Verify, Exit };

struct OptionRow {
  const char16_t* keyword;
  size_t compared;
  std::optional<size_t> valueAt;  // index of the value's first character
  Option option;
};

// The rows of each pass, in the order they are tried; the first match decides.
constexpr OptionRow kFirstPass[] = {
    {u"reset", 5, std::nullopt, Option::Reset},
    {u"portsetup", 9, 10, Option::PortSetup},
    {u"handshake", 9, 10, Option::Handshake},
    {u"readfile:", 9, 9, Option::ReadFile},
    {u"port:", 5, 5, Option::Port},
    {u"sa", 2, std::nullopt, Option::QuietAll},
};
constexpr OptionRow kSecondPass[] = {
    {u"s", 1, std::nullopt, Option::Quiet},
    {u"delay:", 6, 6, Option::Delay},
    {u"flash", 5, std::nullopt, Option::Flash},
    {u"verify:", 7, 7, Option::Verify},
    {u"exit", 4, std::nullopt, Option::Exit},
};

template <size_t N>
const OptionRow* Match(const OptionRow (&rows)[N], const Text& param) {
  for (const auto& row : rows) {
    if (param.size() >= row.compared && EqualsNoCaseN(param, row.keyword, row.compared)) return &row;
  }
  return nullptr;
}

}  // namespace

bool CMyCommandLineInfo::ParseParam(const Text& param, bool, bool) {
  const OptionRow* row = FirstPass ? Match(kFirstPass, param) : Match(kSecondPass, param);
  if (!row) return true;
  const Text value = row->valueAt && param.size() > *row->valueAt ? param.substr(*row->valueAt) : Text();
  switch (row->option) {
    case Option::Reset: actions_.Reset(); break;
    case Option::PortSetup: actions_.PortSetup(value); break;
    case Option::Handshake: actions_.Handshake(value); break;
    case Option::ReadFile: actions_.ReadFile(value); break;
    case Option::Port: actions_.SetPort(value); break;
    case Option::QuietAll: actions_.SetQuietMode(4); break;
    case Option::Quiet: actions_.SetQuietMode(1); break;
    case Option::Delay: {
      const int32_t ms = WToI(value);
      if (ms > 0) actions_.Delay(ms);
      break;
    }
    case Option::Flash: actions_.Flash(); break;
    case Option::Verify:
      ExitStatus = actions_.Verify(value);
      actions_.ShowMessage(ExitStatus != 0 ? u"Verify Successful." : u"Verify Failed.");
      break;
    case Option::Exit:
      actions_.ShowMessage(u"Exiting Printer Configuration.");
      return false;
  }
  return true;
}

namespace {

bool HasLeadingMark(const Text& argument) {
  return !argument.empty() && (argument[0] == u'-' || argument[0] == u'/');
}

// What the passes look at: the argument less one leading "-" or "/".
Text ParamOf(const Text& argument) { return HasLeadingMark(argument) ? argument.substr(1) : argument; }

bool TakesWholeArgument(const OptionRow* row, const Text& param) {
  return row && (row->valueAt || param.size() == row->compared);
}

// A bare path or file name: the user most likely meant the boot file.
bool LooksLikeFileName(const Text& argument) {
  if (argument.empty() || argument[0] == u'-') return false;
  return argument.find_first_of(u"/\\.") != Text::npos;
}

}  // namespace

// The rule: an argument either pass takes as written (a keyword with its value, or a valueless
// keyword exactly) draws no warning, so "-sa" (also -s in the second pass) draws none. Else,
// each valueless keyword that matches only a prefix of it ("-exitnow" as -exit, a path
// "/srv/x.bot" as -s) is named; and an argument neither pass takes is ignored. Our own
// "--" options belong to neither pass and are never named.
std::vector<std::string> ArgumentWarnings(const std::vector<Text>& arguments) {
  std::vector<std::string> lines;
  for (const Text& argument : arguments) {
    if (argument.rfind(u"--", 0) == 0) continue;
    const Text param = ParamOf(argument);
    const OptionRow* rows[] = {Match(kFirstPass, param), Match(kSecondPass, param)};
    const std::string quoted = "\"" + ToUtf8(argument) + "\"";
    const std::string hint = LooksLikeFileName(argument) ? "; to name a boot file use -readfile:" + ToUtf8(argument) : "";
    if (!rows[0] && !rows[1]) {
      lines.push_back("warning: ignored argument " + quoted + hint);
      continue;
    }
    if (TakesWholeArgument(rows[0], param) || TakesWholeArgument(rows[1], param)) continue;
    std::string readings;
    for (const OptionRow* row : rows) {
      if (!row) continue;
      readings += (readings.empty() ? "" : " and as ") + ("-" + ToUtf8(row->keyword));
    }
    lines.push_back("warning: " + quoted + " is read as " + readings + hint);
  }
  return lines;
}

void DiagnoseArguments() {
  for (const std::string& line : ArgumentWarnings(g_arguments)) Diagnose(line);
}

void SetCommandLineArguments(std::vector<Text> arguments) { g_arguments = std::move(arguments); }
const std::vector<Text>& CommandLineArguments() { return g_arguments; }

bool RunCommandLinePass(CommandLineActions& actions) {
  CMyCommandLineInfo info(actions);
  for (size_t i = 0; i < g_arguments.size(); ++i) {
    const Text& argument = g_arguments[i];
    if (!info.ParseParam(ParamOf(argument), HasLeadingMark(argument), i + 1 == g_arguments.size())) return false;
    if (actions.Stopped()) return true;
  }
  return true;
}
