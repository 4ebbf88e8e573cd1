#include "app/command_line.h"

#include <optional>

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

void SetCommandLineArguments(std::vector<Text> arguments) { g_arguments = std::move(arguments); }
const std::vector<Text>& CommandLineArguments() { return g_arguments; }

bool RunCommandLinePass(CommandLineActions& actions) {
  CMyCommandLineInfo info(actions);
  for (size_t i = 0; i < g_arguments.size(); ++i) {
    const Text& argument = g_arguments[i];
    const bool isFlag = !argument.empty() && (argument[0] == u'-' || argument[0] == u'/');
    const Text param = isFlag ? argument.substr(1) : argument;
    if (!info.ParseParam(param, isFlag, i + 1 == g_arguments.size())) return false;
  }
  return true;
}
