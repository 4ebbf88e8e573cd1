#pragma once
// Our own GNU-style options. After one leading "-" is stripped they still start with "-", so
// the two command-line passes never take them for one of theirs.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line_suggest.h"
#include "app/settings_edit.h"
#include "common/text.h"

struct ProgramOptions {
  bool help = false;
  bool version = false;
  bool headless = false;
  bool info = false;
  bool listPorts = false;
  bool json = false;
  // --stall-limit=SECONDS: how long a download without the window waits for a printer that
  // takes nothing (60 s unless given); 0: for ever.
  uint32_t stallLimitMs = 0;
  // --events=ndjson, to standard output or --events-fd=N.
  bool events = false;
  int eventsFd = 1;
  bool settings = false;         // --settings: the stored settings as JSON
  bool exitCodesPosix = false;   // --exit-codes=posix
  bool stopOnError = false;      // --stop-on-error
  bool strict = false;           // --strict: an argument the passes would not take as written is a usage error
  std::optional<bool> answer;    // --yes / --no: the answer to the program's questions
  std::vector<SettingChange> sets;  // --set NAME=VALUE, in order
  // Many printers at once: --ports=NAME[,NAME...], --ports-file=FILE, --report=FILE (JUnit).
  std::vector<std::string> ports;
  std::string portsFile;
  std::string reportFile;
  uint32_t jobs = 64;  // --jobs=N: children running at once; the rest wait their turn
  // The flash history: --history and --history-stats list it (--json, --csv, --since=DATE,
  // --port=NAME, --outcome=, --limit=N); --history-db=PATH names it; --no-history records nothing.
  bool history = false;
  bool historyStats = false;
  bool csv = false;
  std::optional<std::string> historySince;  // ISO 8601 UTC, normalised: 2026-12-17 or 2026-12-17T08:00:00
  std::optional<std::string> historyPort;
  std::optional<std::string> historyOutcome;
  std::optional<size_t> historyLimit;
  std::string historyDb;
  bool noHistory = false;
  bool LineRun() const { return !ports.empty() || !portsFile.empty(); }
  // --watch: a station; every printer that appears gets the rest of the command line, until
  // Ctrl-C or --watch-count=N jobs (0: no bound). Named ports are asked every
  // --watch-interval=SECONDS (a fraction allowed; default 2).
  bool watch = false;
  uint32_t watchCount = 0;
  uint32_t watchIntervalMs = 2000;
  // With a server in --history-db: --history-sync sends the records waiting for it;
  // --history-local=PATH says where they wait.
  bool historySync = false;
  std::string historyLocal;
  // Our own modes take the command line as typed: a slip there is a usage error.
  bool RefusesSlips() const { return strict || exitCodesPosix; }
  std::vector<std::string> unknown;  // "--" options we do not know
  std::vector<std::string> invalid;  // ours, with a value that does not parse
  std::vector<std::string> misused;  // ours, given without the option they belong to (a whole line)
  std::vector<Text> arguments;       // every argument but the values of --set, for the two passes
};

// "COM3,COM4,IP_host" into names; empty entries are skipped.
std::vector<std::string> SplitPortList(const std::string& list);

ProgramOptions ParseProgramOptions(int argc, const char* const* argv);
// The lines (without the program name) for the usage errors found: unknown options with the
// nearest one suggested, bad values, options given without the one they belong to.
std::vector<std::string> UsageErrorLines(const ProgramOptions& options);
// Our own options as the help writes them (for the suggestions).
const std::vector<OptionSpelling>& ProgramOptionSpellings();
// The usage text of --help, with the name the program was started under.
std::string UsageText(const std::string& programName = "download");
