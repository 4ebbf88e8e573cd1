/*
 * Reads the program's own "--" options into a ProgramOptions in one pass over argv, and builds the
 * usage and error texts. ParseProgramOptions keeps every argument (except a --set value) for the
 * two later passes. It hands each "--" argument in turn to helper parsers, each answering true
 * once it has taken the argument. A value that does not parse is noted in `invalid` and parsing
 * goes on, so one run collects every problem. Checks between options run after the loop and fill
 * `misused`. UsageErrorLines turns the three lists into messages, with suggestions drawn from
 * ProgramOptionSpellings.
 */
#include "app/program_options.h"

#include <algorithm>
#include <charconv>

#include "platform/port_name_help.h"
#include "protocol/command_table.h"
#include "ui/download_dlg.h"

namespace {

constexpr char kStallLimitOption[] = "--stall-limit=";
constexpr char kEventsOption[] = "--events=";
constexpr char kEventsFdOption[] = "--events-fd=";
constexpr char kExitCodesOption[] = "--exit-codes=";
constexpr char kSetOption[] = "--set";
// Whole seconds that still fit the millisecond count.
constexpr uint32_t kLongestStallLimitS = UINT32_MAX / 1000;

// The whole text must be one unsigned decimal number: from_chars stops at the first non-digit, so
// comparing `end` with the text's end rejects "60s". The bound keeps seconds * 1000 inside
// uint32_t: "4294967" gives 4294967000 ms, while "4294968" is refused. "0" is accepted and gives 0
// ms. On failure `ms` is left as it was, so the default stays in force.
bool ParseSeconds(const std::string& text, uint32_t& ms) {
  uint32_t seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      seconds > kLongestStallLimitS) {
    return false;
  }
  ms = seconds * 1000;
  return true;
}

// Precondition: `arg` begins with `option`. Every caller checks this with StartsWith first, so
// substr never starts past the end.
std::string After(const std::string& arg, const char* option) { return arg.substr(std::char_traits<char>::length(option)); }

// rfind starting at position 0 can only match at position 0, so this is a prefix test that never
// scans the rest of the string.
bool StartsWith(const std::string& arg, const char* option) { return arg.rfind(option, 0) == 0; }

// A negative number is refused, so only 0 and up can name a descriptor. `fd` is written only on
// success and keeps its default of 1 (standard output) otherwise.
bool ParseDescriptor(const std::string& text, int& fd) {
  int value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0) return false;
  fd = value;
  return true;
}

// --ports=, --ports-file=, --report=: true when `arg` is one of them (a bad value is noted).
bool ParseLineRunOption(const std::string& arg, ProgramOptions& options) {
  // Same as After; the prefix is matched just before each call.
  const auto valueOf = [&arg](const char* prefix) { return arg.substr(std::char_traits<char>::length(prefix)); };
  if (arg.rfind("--ports=", 0) == 0) {
    // SplitPortList drops empty entries, so "--ports=" or "--ports=,," yields no names and is
    // noted as invalid.
    options.ports = SplitPortList(valueOf("--ports="));
    if (options.ports.empty()) options.invalid.push_back(arg);
  } else if (arg.rfind("--ports-file=", 0) == 0) {
    options.portsFile = valueOf("--ports-file=");
    if (options.portsFile.empty()) options.invalid.push_back(arg);
  } else if (arg.rfind("--report=", 0) == 0) {
    options.reportFile = valueOf("--report=");
    if (options.reportFile.empty()) options.invalid.push_back(arg);
  } else if (arg.rfind("--jobs=", 0) == 0) {
    const std::string text = valueOf("--jobs=");
    uint32_t jobs = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || jobs == 0) options.invalid.push_back(arg);
    else options.jobs = jobs;
  } else {
    // false lets ParseProgramOptions go on and try the next parser for this argument.
    return false;
  }
  return true;
}

// "2026-12-17", "2026-12-17T08:00", "2026-12-17 08:00:05Z" (a record's own start too): the text records start at or
// after compare against (records keep ISO 8601 UTC); nothing when it is none of these.
std::optional<std::string> NormalisedSince(std::string text) {
  // Only one trailing Z or z is removed. A space in the date/time separator position becomes 'T'.
  // Trace with "dddd-dd-dd hh:mm:ssZ": the Z is dropped, the space becomes T, and the 19
  // characters match the third shape.
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) text.pop_back();
  if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
  // Four lengths are accepted: 10, 16, 19 and 23 characters. A 'd' position must hold an ASCII
  // digit, and every other position must equal the shape's character exactly.
  static const std::string shapes[] = {"dddd-dd-dd", "dddd-dd-ddTdd:dd", "dddd-dd-ddTdd:dd:dd", "dddd-dd-ddTdd:dd:dd.ddd"};
  for (const std::string& shape : shapes) {
    if (text.size() != shape.size()) continue;
    bool fits = true;
    for (size_t i = 0; i < shape.size() && fits; ++i)
      fits = shape[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == shape[i];
    if (fits) return text;
  }
  return std::nullopt;
}

// --history and the options that go with it: true when `arg` is one of them (a bad value is noted).
bool ParseHistoryOption(const std::string& arg, ProgramOptions& options) {
  // Flags only set fields; whether they belong together is checked after the loop in
  // ParseProgramOptions.
  if (arg == "--history") options.history = true;
  else if (arg == "--history-stats") options.historyStats = true;
  else if (arg == "--csv") options.csv = true;
  else if (arg == "--no-history") options.noHistory = true;
  else if (StartsWith(arg, "--history-db=")) {
    options.historyDb = After(arg, "--history-db=");
    if (options.historyDb.empty()) options.invalid.push_back(arg);
  } else if (StartsWith(arg, "--since=")) {
    options.historySince = NormalisedSince(After(arg, "--since="));
    if (!options.historySince) options.invalid.push_back(arg);
  } else if (StartsWith(arg, "--port=")) {
    options.historyPort = After(arg, "--port=");
    // The optional is set first and then tested, so "--port=" is stored as an empty name and also
    // noted as invalid.
    if (options.historyPort->empty()) options.invalid.push_back(arg);
  } else if (StartsWith(arg, "--outcome=")) {
    options.historyOutcome = After(arg, "--outcome=");
    // The comparison is exact and case-sensitive; "OK" is refused.
    if (*options.historyOutcome != "ok" && *options.historyOutcome != "failed" && *options.historyOutcome != "aborted")
      options.invalid.push_back(arg);
  } else if (StartsWith(arg, "--limit=")) {
    const std::string text = After(arg, "--limit=");
    size_t limit = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), limit);
    // Unlike --jobs and --watch-count, a limit of 0 is accepted here.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) options.invalid.push_back(arg);
    else options.historyLimit = limit;
  } else {
    return false;
  }
  return true;
}

// "2", "0.25": seconds with up to three decimals, more than 0 and at most an hour.
bool ParseInterval(const std::string& text, uint32_t& ms) {
  // 3600 s written in milliseconds. The value is built directly in milliseconds, so this is the
  // upper bound.
  constexpr uint32_t kLongestIntervalMs = 3600 * 1000;
  const size_t dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  // With no dot the fraction is empty; "5." has a dot with nothing after it and is refused below.
  const std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
  // At most four whole digits plus three decimals makes seven digits, so `value` cannot overflow
  // uint32_t.
  if ((whole.empty() && fraction.empty()) || fraction.size() > 3 || whole.size() > 4 ||
      (dot != std::string::npos && fraction.empty()))
    return false;
  uint32_t value = 0;
  // The fraction is padded to three digits, so the digits read as milliseconds. "2" becomes
  // "2000"; "0.25" becomes "0"+"25"+"0" = 250; ".5" becomes 500. A second dot or a sign fails the
  // digit test.
  for (char c : whole + fraction + std::string(3 - fraction.size(), '0')) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  // Zero is refused, so "0" and "0.000" fail, as does anything above an hour.
  if (value == 0 || value > kLongestIntervalMs) return false;
  ms = value;
  return true;
}

// --watch, --watch-count=, --watch-interval=: true when `arg` is one of them.
bool ParseWatchOption(const std::string& arg, ProgramOptions& options) {
  if (arg == "--watch") {
    options.watch = true;
  } else if (StartsWith(arg, "--watch-count=")) {
    const std::string text = After(arg, "--watch-count=");
    // from_chars writes straight into the field. A parsed 0 is then noted as invalid, since 0 is
    // the "no bound" value and cannot be asked for.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), options.watchCount);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || options.watchCount == 0)
      options.invalid.push_back(arg);
  } else if (StartsWith(arg, "--watch-interval=")) {
    // `watchIntervalMs` is written only when ParseInterval succeeds, so the 2000 ms default
    // survives a bad value.
    if (!ParseInterval(After(arg, "--watch-interval="), options.watchIntervalMs)) options.invalid.push_back(arg);
  } else {
    return false;
  }
  return true;
}

// The short forms people try first; the passes would ignore every one of them.
bool AsksForHelp(const std::string& arg) { return arg == "--help" || arg == "-h" || arg == "-?" || arg == "/?"; }
// Like AsksForHelp, these match exactly; "-V" is tested before the "--" filter in
// ParseProgramOptions.
bool AsksForVersion(const std::string& arg) { return arg == "--version" || arg == "-V"; }

}  // namespace

// Built once on the first call and reused. The second field of each entry is the value placeholder
// shown in help; an empty field means the option takes no value.
const std::vector<OptionSpelling>& ProgramOptionSpellings() {
  static const std::vector<OptionSpelling> spellings = {
      {"--headless", ""},         {"--info", ""},
      {"--list-ports", ""},       {"--json", ""},
      {"--settings", ""},         {"--set", ""},
      {"--events=", "ndjson"},    {"--events-fd=", "N"},
      {"--exit-codes=", "posix"}, {"--stop-on-error", ""},
      {"--strict", ""},           {"--yes", ""},
      {"--no", ""},               {"--stall-limit=", "SECONDS"},
      {"--ports=", "NAME,NAME"},  {"--ports-file=", "FILE"},
      {"--history", ""},          {"--history-stats", ""},
      {"--history-db=", "PATH"},  {"--no-history", ""},
      {"--csv", ""},              {"--since=", "DATE"},
      {"--outcome=", "ok|failed|aborted"},                   {"--limit=", "N"},
      {"--history-sync", ""},     {"--history-local=", "PATH"},
      {"--report=", "FILE"},      {"--watch", ""},
      {"--watch-count=", "N"},    {"--watch-interval=", "SECONDS"},
      {"--version", ""},
      {"--help", ""},
  };
  return spellings;
}

// Lines come in a fixed order: unknown options first, then bad values, then misused options.
// NearestOption returning empty means no spelling is close enough, and the line then points to
// --help.
std::vector<std::string> UsageErrorLines(const ProgramOptions& options) {
  std::vector<std::string> lines;
  for (const auto& unknown : options.unknown) {
    const std::string nearest = NearestOption(unknown, ProgramOptionSpellings());
    lines.push_back("unknown option " + unknown + (nearest.empty() ? " (see --help)" : "; did you mean " + nearest + "?"));
  }
  for (const auto& invalid : options.invalid) lines.push_back("bad value in " + invalid + " (see --help)");
  for (const auto& misused : options.misused) lines.push_back(misused);
  return lines;
}

ProgramOptions ParseProgramOptions(int argc, const char* const* argv) {
  ProgramOptions options;
  // Set here, not in the struct, so "--stall-limit=" that fails to parse leaves the default in
  // place rather than 0.
  options.stallLimitMs = kDefaultStallLimitMs;
  bool eventsFdGiven = false;
  // Tracks whether --events-fd appeared at all, even with a bad value, so the check after the loop
  // can still object to a missing --events.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Every argument is stored, including single-dash ones and the "--set" token itself. The value
    // after "--set" is consumed below with ++i and never reaches this line.
    options.arguments.push_back(FromUtf8(arg));
    // Help and version are tested before the "--" filter, so "-h", "-?", "/?" and "-V" count even
    // though the passes get them as well.
    if (AsksForHelp(arg)) options.help = true;
    else if (AsksForVersion(arg)) options.version = true;
    // Arguments without "--" belong to the two passes, which read them later from `arguments`.
    if (arg.rfind("--", 0) != 0) continue;
    if (arg == kSetOption || StartsWith(arg, "--set=")) {
      // The value of "--set NAME=VALUE" is ours: the passes must not read it ("speed=3" as -s).
      std::string value;
      if (arg == kSetOption) {
        // "--set" as the last argument leaves `value` empty, and it is parsed like any other
        // value.
        if (i + 1 < argc) value = argv[++i];
      } else {
        value = After(arg, "--set=");
      }
      const auto change = ParseSettingChange(value);
      if (change) options.sets.push_back(*change);
      else options.invalid.push_back(std::string(kSetOption) + " " + value);
      continue;
    }
    // Already recorded above; skipping them here keeps them out of `unknown`.
    if (AsksForHelp(arg) || AsksForVersion(arg)) continue;
    else if (arg == "--headless") options.headless = true;
    else if (arg == "--info") options.info = true;
    else if (arg == "--list-ports") options.listPorts = true;
    else if (arg == "--json") options.json = true;
    else if (ParseLineRunOption(arg, options)) continue;
    else if (ParseHistoryOption(arg, options)) continue;
    else if (ParseWatchOption(arg, options)) continue;
    else if (arg == "--settings") options.settings = true;
    else if (arg == "--history-sync") options.historySync = true;
    else if (StartsWith(arg, "--history-local=")) {
      options.historyLocal = After(arg, "--history-local=");
      if (options.historyLocal.empty()) options.invalid.push_back(arg);
    }
    else if (arg == "--stop-on-error") options.stopOnError = true;
    else if (arg == "--strict") options.strict = true;
    else if (arg == "--yes" || arg == "--no") {
      // A repeated answer of the same kind is harmless. A change between --yes and --no is noted
      // each time it happens, and the last one given is kept.
      const bool yes = arg == "--yes";
      if (options.answer && *options.answer != yes) options.invalid.push_back("--yes with --no");
      options.answer = yes;
    }
    else if (StartsWith(arg, kEventsOption)) {
      // "ndjson" is the only accepted value.
      if (After(arg, kEventsOption) == "ndjson") options.events = true;
      else options.invalid.push_back(arg);
    }
    else if (StartsWith(arg, kEventsFdOption)) {
      // Set before the value is checked, so even a bad --events-fd= still needs --events=ndjson.
      eventsFdGiven = true;
      if (!ParseDescriptor(After(arg, kEventsFdOption), options.eventsFd)) options.invalid.push_back(arg);
    }
    else if (StartsWith(arg, kExitCodesOption)) {
      const std::string table = After(arg, kExitCodesOption);
      // "classic" explicitly turns the posix table off, so the last --exit-codes= given decides.
      if (table == "posix" || table == "classic") options.exitCodesPosix = table == "posix";
      else options.invalid.push_back(arg);
    }
    else if (arg.rfind(kStallLimitOption, 0) == 0) {
      // sizeof includes the terminating NUL, hence the - 1 to get the prefix length.
      if (!ParseSeconds(arg.substr(sizeof kStallLimitOption - 1), options.stallLimitMs)) {
        options.invalid.push_back(arg);
      }
    }
    else options.unknown.push_back(arg);
  }
  if (eventsFdGiven && !options.events) options.misused.push_back("--events-fd needs --events=ndjson");
  // A report is allowed with a line of ports or with --watch; on its own it is misused.
  if (!options.reportFile.empty() && !options.LineRun() && !options.watch)
    options.misused.push_back("--report needs --ports= or --ports-file= (a report is written for a line of printers)");
  const bool listsHistory = options.history || options.historyStats;
  // An optional that was set counts even when its value was bad, so the bad value and the missing
  // --history are both reported.
  if (!listsHistory && (options.csv || options.historySince || options.historyPort || options.historyOutcome || options.historyLimit))
    options.misused.push_back("--csv, --since, --port, --outcome and --limit need --history or --history-stats");
  // Both ask for an output format, so the pair counts as a bad value, not a misused option.
  if (options.csv && options.json) options.invalid.push_back("--csv with --json");
  if (options.csv && options.historyStats) options.misused.push_back("--csv lists records: --history-stats writes a table or --json");
  if (options.noHistory && !options.historyDb.empty()) options.invalid.push_back("--no-history with --history-db");
  // The original arguments are scanned because the fields cannot show presence:
  // "--watch-interval=2" leaves the same 2000 ms as the default.
  const bool watchDetail = std::any_of(options.arguments.begin(), options.arguments.end(), [](const Text& arg) {
    return StartsWith(ToUtf8(arg), "--watch-count=") || StartsWith(ToUtf8(arg), "--watch-interval=");
  });
  if (watchDetail && !options.watch) options.misused.push_back("--watch-count and --watch-interval need --watch");
  return options;
}

namespace {

// The speed index of the slider and of "--set speed=", with the rate each switches to.
std::string SpeedTable() {
  std::string table = "  index  baud\n";
  for (size_t i = 0; i < kSpeedSteps.size(); ++i) {
    // Index 0 is labelled as making no speed switch; every other row shows the baud rate of its
    // step.
    table += "  " + std::to_string(i) + "      " + std::to_string(kSpeedSteps[i].baud) +
             (i == 0 ? " (no switch)" : "") + "\n";
  }
  return table;
}

// The About text's example, with the name this program was started under.
std::string AboutTextFor(const std::string& programName) {
  std::string plain;
  // Carriage returns are dropped, so CRLF line ends in the About text become plain LF.
  for (char c : ToUtf8(AboutHelpText()))
    if (c != '\r') plain.push_back(c);
  const std::string example = "EX: Download.exe ";
  const size_t at = plain.find(example);
  // Only the first occurrence is replaced; without a match the text is returned unchanged.
  if (at != std::string::npos) plain.replace(at, example.size(), "EX: " + programName + " ");
  return plain;
}

}  // namespace

std::string UsageText(const std::string& programName) {
  // The first + makes a std::string out of "Usage: " and the name. The adjacent literals after it
  // are joined at compile time, and the remaining + calls append the About text, the platform
  // parts and the speed table.
  return "Usage: " + programName + " [OPTION]...\n"
         "Loads firmware into a printer waiting in Download Mode.\n\n" +
         AboutTextFor(programName) +
         "\n"
         "Options read before the window exists (in the order written):\n"
         "  -port:NAME            the port to use (" + platform::PortNameExamples() + ")\n"
         "  -readfile:PATH        the boot file to download\n"
         "  -sa                   no message boxes from here on, also for the actions below\n"
         "  -reset                send the printer its reset sequence now\n"
         "  -portsetup:SETUP      set the serial line now (baud= parity= data= stop=)\n"
         "  -handshake:MODE       hardware, xon or none, now\n"
         "Options read once the dialog is initialised (in the order written):\n"
         "  -s                    no message boxes from here on\n"
         "  -flash                download the boot file\n"
         "  -delay:MS             pause MS milliseconds\n"
         "  -verify:REV           check the printer's firmware revision (exit status 1 on match)\n"
         "  -exit                 end the program with the result of the last -verify: (0 without)\n"
         "An argument these options do not take as written is ignored (or read as the option it\n"
         "starts with) and draws a warning naming the option most likely meant.\n"
         "\n"
         "Options of this program:\n"
         "  --headless            no window, even with a display\n"
         "  --info                read the boot loader revision, firmware revision and flash id\n"
         "                        from the port (stored, or -port:) and print them; exit 0 when\n"
         "                        all three were read, 1 otherwise\n"
         "  --info --json         the same as one JSON object (or the failure and its reason)\n"
         "  --list-ports [--json] list the usable ports and " + platform::ListPortsWhat() + "\n"
         "  --settings            print the stored settings as JSON (after any --set)\n"
         "  --set NAME=VALUE      change a stored setting: no-messages=0|1, xon-xoff=0|1,\n"
         "                        speed=INDEX or speed=BAUD from the table below (written\n"
         "                        back with the rest at the end)\n"
         "  --events=ndjson       report the run as JSON events, one a line, on standard output\n"
         "                        (messages then go to standard error)\n"
         "  --events-fd=N         with --events: write the events to descriptor N instead\n"
         "  --exit-codes=posix    exit 0 when every step succeeded, else a status per cause:\n"
         "                        1 other failure, 2 usage, 3 port, 4 boot file, 5 transfer,\n"
         "                        6 revision mismatch, 7 aborted, 8 question declined,\n"
         "                        9 no answer from the printer; an argument the options above\n"
         "                        do not take as written is a usage error, as with --strict\n"
         "  --strict              an argument the options above do not take as written ends the\n"
         "                        program with status 2 before any port is opened\n"
         "  --stop-on-error       a step that fails ends the command line there\n"
         "  --yes                 answer Yes to the program's questions without a terminal\n"
         "  --no                  answer No to them (the answer without either)\n"
         "  --stall-limit=SECONDS without the window, end a download when the printer takes\n"
         "                        no data for this long (default 60; 0 waits for ever)\n"
         "  --ports=NAME[,NAME...] run the rest of the command line for each port at once, one\n"
         "                        process per port, each on a private copy of the settings;\n"
         "                        the remembered endpoints are merged back at the end\n"
         "  --ports-file=FILE     the same, with the names read from FILE, one a line\n"
         "  --report=FILE         with --ports: also write the summary as a JUnit XML report\n"
         "  --jobs=N              with --ports: at most N printers at once (default 64)\n"
         "  --history             list the flashes on record, newest first: a table, or a JSON\n"
         "                        array with --json, CSV with a header line with --csv; chosen\n"
         "                        with --since=DATE (UTC: 2026-12-17, 2026-12-17T08:00),\n"
         "                        with --port=NAME, --outcome=ok|failed|aborted, --limit=N\n"
         "  --history-stats       count the records per outcome, reason and firmware found,\n"
         "                        with the median times (chosen as above; also --json)\n"
         "  --history-db=PATH     the history database (default: history.sqlite in the\n"
         "                        settings folder); every run that acts on a printer adds one\n"
         "                        record to it\n"
         "  --no-history          record nothing for this run\n"
         "  --history-db=URL      with postgresql://...: keep the records on a PostgreSQL server\n"
         "                        shared by the factory's stations; a record the server cannot\n"
         "                        take waits in the local history file\n"
         "  --history-sync        send the records waiting in the local history file to the\n"
         "                        server of --history-db (exit 0 when none is left waiting)\n"
         "  --history-local=PATH  where records wait for the server (default: history.sqlite\n"
         "                        in the settings folder)\n"
         "  --watch               a station: run the rest of the command line for every printer\n"
         "                        that appears in Download Mode, one process each, until\n"
         "                        Ctrl-C (running jobs finish; again ends them): without\n"
         "                        ports named, the maker's USB serial ports and USB printers\n"
         "                        as they are plugged in; with --ports, those ports, asked for\n"
         "                        the boot loader's revision while idle. A printer is flashed\n"
         "                        again only after it has gone and is back; a USB printer\n"
         "                        that resets after its flash is known by its serial number\n"
         "                        (else its USB port) and not flashed twice\n"
         "  --watch-count=N       with --watch: end after N jobs\n"
         "  --watch-interval=SECONDS with --watch --ports: ask idle ports this often (default 2,\n"
         "                        fractions allowed); a port silent 3 times in a row has gone\n"
         "  --version, -V         print the version line\n"
         "  --help, -h, -?        print this text\n"
         "\n"
         "Serial speed, --set speed=INDEX or speed=BAUD (the window's slider; a download over\n"
         "a COM port switches to it after the information query, at 8 data bits, no parity,\n"
         "2 stop bits):\n" +
         SpeedTable();
}

// Entries are not trimmed, so " COM4" keeps its space. An empty list gives no names.
std::vector<std::string> SplitPortList(const std::string& list) {
  std::vector<std::string> names;
  size_t start = 0;
  // The <= lets the text after the last comma be read. Trace "COM3,,COM4,": the names are COM3,
  // then an empty entry (skipped), then COM4; at start 11 the rest is empty and the loop breaks.
  while (start <= list.size()) {
    const size_t comma = list.find(',', start);
    const std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!name.empty()) names.push_back(name);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return names;
}
