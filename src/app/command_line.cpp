#include "app/command_line.h"

#include <algorithm>
#include <optional>

#include "app/command_line_suggest.h"
#include "app/program_options.h"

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

bool IsOurOption(const Text& argument) { return argument.rfind(u"--", 0) == 0; }

// The options of both passes as the help writes them, in the order a tie is decided.
const std::vector<OptionSpelling>& PassSpellings() {
  static const std::vector<OptionSpelling> spellings = {
      {"-reset", ""},         {"-portsetup:", "SETUP"}, {"-handshake:", "MODE"}, {"-readfile:", "PATH"},
      {"-port:", "NAME"},     {"-sa", ""},              {"-s", ""},              {"-delay:", "MS"},
      {"-flash", ""},         {"-verify:", "REV"},      {"-exit", ""},
  };
  return spellings;
}

std::vector<OptionSpelling> AllSpellings() {
  std::vector<OptionSpelling> all = PassSpellings();
  const auto& ours = ProgramOptionSpellings();
  all.insert(all.end(), ours.begin(), ours.end());
  return all;
}

bool IsDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Uppered(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

// A port name of the forms the port list offers: COM7, LPT1:, USB001, PRN, IP_host,
// \\.\COM12, /dev/ttyUSB0, 10.0.0.5:9100.
bool LooksLikePortName(const std::string& argument) {
  std::string name = Uppered(argument);
  if (name.rfind("\\\\.\\", 0) == 0 || argument.rfind("/dev/", 0) == 0 || name.rfind("IP_", 0) == 0) return true;
  if (name.size() > 1 && name.back() == ':') name.pop_back();
  if (name == "PRN" || name == "AUX") return true;
  for (const char* prefix : {"COM", "LPT", "USB"}) {
    if (name.rfind(prefix, 0) == 0 && IsDigits(name.substr(3))) return true;
  }
  const size_t colon = name.rfind(':');
  return colon != std::string::npos && IsDigits(name.substr(colon + 1)) &&
         std::count(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(colon), '.') == 3;
}

// A bare path or file name (x.bot, /srv/fw/x.bot, N:\fw\x.bot): the boot file, most likely.
bool LooksLikeFileName(const std::string& argument) {
  if (argument.empty() || argument[0] == '-') return false;
  if (argument.find_first_of("/\\") != std::string::npos) return true;
  const size_t dot = argument.rfind('.');
  return dot != std::string::npos && dot + 1 < argument.size() &&
         std::all_of(argument.begin() + static_cast<std::ptrdiff_t>(dot) + 1, argument.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// How the passes treat one argument.
struct Reading {
  bool taken = false;             // as written: a keyword with its value, or a valueless one exactly
  std::vector<std::string> as;    // otherwise the options it is read as; none: ignored
};

Reading ReadingOf(const Text& argument) {
  const Text param = ParamOf(argument);
  const OptionRow* rows[] = {Match(kFirstPass, param), Match(kSecondPass, param)};
  Reading reading;
  reading.taken = TakesWholeArgument(rows[0], param) || TakesWholeArgument(rows[1], param);
  for (const OptionRow* row : rows)
    if (row) reading.as.push_back(std::string(1, '-').append(ToUtf8(row->keyword)));
  return reading;
}

std::string Quoted(const std::string& argument) { return "\"" + argument + "\""; }

std::string Described(const std::string& argument, const Reading& reading) {
  if (reading.as.empty()) return "ignored argument " + Quoted(argument);
  std::string line = Quoted(argument) + " is read as ";
  for (size_t i = 0; i < reading.as.size(); ++i) line += (i ? " and as " : "") + reading.as[i];
  return line;
}

// The option meant by an argument the passes do not take as written.
std::string SuggestionFor(const std::string& argument, const Reading& reading) {
  const std::string nearest = NearestOption(argument, AllSpellings());
  if (!nearest.empty()) return nearest;
  if (LooksLikePortName(argument)) return "-port:" + ShellWord(argument);
  if (LooksLikeFileName(argument)) return "-readfile:" + ShellWord(argument);
  return reading.as.empty() ? std::string() : reading.as.front();
}

std::string WithSuggestion(std::string line, const std::string& suggestion) {
  return suggestion.empty() ? line + " (see --help)" : line + "; did you mean " + suggestion + "?";
}

// "-port", "-port:", "-readfile", "-portsetup": an option whose value was left out, so the
// next argument may be that value, typed after a blank instead of the separator.
std::optional<std::string> KeywordAwaitingValue(const std::string& argument) {
  const size_t start = argument.find_first_not_of("-/");
  if (start == std::string::npos || start > 1) return std::nullopt;
  std::string body = argument.substr(start);
  for (char& c : body) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (!body.empty() && (body.back() == ':' || body.back() == '=')) body.pop_back();
  for (const OptionSpelling& spelling : PassSpellings()) {
    if (!spelling.placeholder.empty() && spelling.written.substr(1, spelling.written.size() - 2) == body)
      return spelling.written;
  }
  return std::nullopt;
}

}  // namespace

// The rule: an argument either pass takes as written (a keyword with its value, or a valueless
// keyword exactly) draws no warning, so "-sa" (also -s in the second pass) draws none. Every
// other argument draws one line: ignored, or read as the options whose keyword starts it
// ("-exitnow" as -exit, a path "/srv/x.bot" as -s), with the option most likely meant. An
// option left without its value followed by such an argument ("-port COM7") is one slip and
// draws one line. Our own "--" options belong to neither pass and are never named.
std::vector<std::string> ArgumentWarnings(const std::vector<Text>& arguments) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const Text& argument = arguments[i];
    if (IsOurOption(argument)) continue;
    const std::string written = ToUtf8(argument);
    const Reading reading = ReadingOf(argument);
    const auto awaiting = KeywordAwaitingValue(written);
    if (awaiting && i + 1 < arguments.size() && !IsOurOption(arguments[i + 1]) &&
        arguments[i + 1].rfind(u"-", 0) != 0) {
      const Reading next = ReadingOf(arguments[i + 1]);
      if (!next.taken) {
        const std::string value = ToUtf8(arguments[i + 1]);
        std::string line;
        if (reading.taken) line = Described(value, next) + " after " + Quoted(written);
        else if (next.as.empty()) line = "ignored arguments " + Quoted(written) + " " + Quoted(value);
        else line = Described(written, reading) + ", and " + Described(value, next);
        lines.push_back("warning: " + WithSuggestion(line, ShellWord(*awaiting + value)));
        ++i;
        continue;
      }
    }
    if (reading.taken) continue;
    lines.push_back("warning: " + WithSuggestion(Described(written, reading), SuggestionFor(written, reading)));
  }
  return lines;
}

void DiagnoseArguments() {
  for (const std::string& line : ArgumentWarnings(g_arguments)) Diagnose(line);
}

bool ReportUsageErrors(const ProgramOptions& options) {
  const std::vector<std::string> errors = UsageErrorLines(options);
  for (const std::string& line : errors) Diagnose(line);
  if (!errors.empty()) return true;
  if (!options.RefusesSlips()) return false;
  const std::vector<std::string> slips = ArgumentWarnings(options.arguments);
  if (slips.empty()) return false;
  for (const std::string& line : slips) Diagnose(line);
  Diagnose(std::string(options.strict ? "--strict" : "--exit-codes=posix") +
           ": the arguments are taken as typed; nothing was done");
  return true;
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
