/*
 * Tests for the command-line layer. ParseProgramOptions turns an argv array into flags, lists of
 * unknown and invalid options, and the arguments left for the passes. UsageText builds the help
 * text, headed by a program name when one is given. UsageErrorLines turns a parse result into the
 * exact messages a user sees. ParseSettingChange reads a single "name=value" setting. Each test
 * puts "download" first in argv, where the program's own name would be.
 */
#include "app/program_options.h"

#include <gtest/gtest.h>

#include <optional>

TEST(ProgramOptions, OwnOptionsAreRecognisedAndEveryArgumentStillGoesToThePasses) {
  const char* argv[] = {"download", "--headless", "-port:COM3", "--list-ports", "--json", "--bogus", "-exit"};
  // The count of 7 includes argv[0], so six arguments follow it.
  const auto options = ParseProgramOptions(7, argv);
  EXPECT_TRUE(options.headless);
  EXPECT_TRUE(options.listPorts);
  EXPECT_TRUE(options.json);
  EXPECT_FALSE(options.help);
  // Only "--bogus" counts as unknown. The single-dash switches "-port:" and "-exit" belong to the
  // passes, so they are not reported.
  ASSERT_EQ(options.unknown.size(), 1u);
  EXPECT_EQ(options.unknown[0], "--bogus");
  // Every argument after argv[0] is kept in order, as UTF-16, including the program's own options
  // and the unknown one. So "-port:COM3" sits at index 1, behind "--headless".
  ASSERT_EQ(options.arguments.size(), 6u);
  EXPECT_EQ(options.arguments[1], u"-port:COM3");
}

TEST(ProgramOptions, UsageListsBothPassesAndOurOptions) {
  const std::string usage = UsageText();
  for (const char* needle : {"-port:COM3", "-portsetup:\"baud=9600 parity=N data=8 stop=1\"", "-verify:1.23",
                             "--headless", "--info", "--list-ports", "--version", "-sa", "-flash"}) {
    EXPECT_NE(usage.find(needle), std::string::npos) << needle;
  }
  // The help text ends its lines with '\n' alone.
  EXPECT_EQ(usage.find('\r'), std::string::npos);
}

TEST(ProgramOptions, StallLimitInWholeSeconds) {
  struct Row {
    const char* arg;
    uint32_t ms;
    bool valid;
  } rows[] = {{"--headless", 60000, true},     {"--stall-limit=2", 2000, true}, {"--stall-limit=0", 0, true},
              {"--stall-limit=", 60000, false}, {"--stall-limit=-1", 60000, false},
              {"--stall-limit=1.5", 60000, false}, {"--stall-limit=99999999", 60000, false}};
  // With no option the limit stays 60000 ms. A bad value keeps that default and is listed as
  // invalid, not unknown. "=99999999" would be 99999999000 ms, which is more than a uint32_t
  // holds, so it is refused.
  for (const Row& row : rows) {
    const char* argv[] = {"download", row.arg};
    const auto options = ParseProgramOptions(2, argv);
    EXPECT_EQ(options.stallLimitMs, row.ms) << row.arg;
    EXPECT_EQ(options.invalid.empty(), row.valid) << row.arg;
    EXPECT_TRUE(options.unknown.empty()) << row.arg;
  }
  EXPECT_NE(UsageText().find("--stall-limit=SECONDS"), std::string::npos);
}

// The short forms people try first print the help or the version; an unknown option of ours
// names the nearest; options that belong to another are usage errors without it.
TEST(ProgramOptions, HelpVersionSuggestionsAndMisusedOptions) {
  struct Row {
    std::vector<const char*> args;
    bool help, version;
    std::vector<std::string> errors;
  } rows[] = {
      {{"-h"}, true, false, {}},
      {{"-?"}, true, false, {}},
      {{"/?"}, true, false, {}},
      {{"-V"}, false, true, {}},
      {{"--help"}, true, false, {}},
      {{"-v"}, false, false, {}},
      {{"--lsit-ports"}, false, false, {"unknown option --lsit-ports; did you mean --list-ports?"}},
      {{"--event=ndjson"}, false, false, {"unknown option --event=ndjson; did you mean --events=ndjson?"}},
      {{"--stirct"}, false, false, {"unknown option --stirct; did you mean --strict?"}},
      {{"--frobnicate"}, false, false, {"unknown option --frobnicate (see --help)"}},
      {{"--events-fd=3"}, false, false, {"--events-fd needs --events=ndjson"}},
      {{"--events=ndjson", "--events-fd=3"}, false, false, {}},
      {{"--report=r.xml"}, false, false,
       {"--report needs --ports= or --ports-file= (a report is written for a line of printers)"}},
      {{"--report=r.xml", "--ports=COM3"}, false, false, {}},
      {{"--strict"}, false, false, {}},
  };
  // Each row's argv is built fresh. The error lines must match exactly and in order, with none
  // extra. "-v" is neither help nor version, unlike "-V".
  for (const Row& row : rows) {
    std::vector<const char*> argv = {"download"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const auto options = ParseProgramOptions(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(options.help, row.help) << row.args[0];
    EXPECT_EQ(options.version, row.version) << row.args[0];
    EXPECT_EQ(UsageErrorLines(options), row.errors) << row.args[0];
  }
}

TEST(ProgramOptions, TheUsageNamesTheProgramAndTheSpeedTable) {
  const std::string usage = UsageText("quillmor-download");
  // rfind with position 0 succeeds only if the usage text starts with the given line.
  EXPECT_EQ(usage.rfind("Usage: quillmor-download [OPTION]...\n", 0), 0u) << usage;
  EXPECT_NE(usage.find("EX: quillmor-download -port:COM4"), std::string::npos) << usage;
  // The name passed in replaces the Windows executable name throughout the text.
  EXPECT_EQ(usage.find("Download.exe"), std::string::npos);
  // Each row pairs an index with its baud rate. Index 0 is the default that needs no switch.
  for (const char* row : {"  0      19200 (no switch)\n", "  3      115200\n", "  5      460800\n"})
    EXPECT_NE(usage.find(row), std::string::npos) << row;
}

// The speed is set by its index or by the baud rate the index stands for.
TEST(ProgramOptions, SpeedByIndexOrBaudRate) {
  struct Row {
    const char* text;
    std::optional<int32_t> index;
  } rows[] = {{"speed=3", 3},       {"speed=0", 0},         {"speed=5", 5},        {"speed=115200", 3},
              {"speed=19200", 0},   {"speed=460800", 5},    {"speed=6", std::nullopt}, {"speed=9600", std::nullopt},
              {"speed=", std::nullopt}, {"speed=-1", std::nullopt}, {"xon-xoff=115200", std::nullopt}};
  // A value from 0 to 5 is taken as an index; a listed baud rate maps back to its index. For
  // example, 115200 gives 3. Index 6 and rate 9600 are in neither set, so they are refused. A
  // different setting name gives nothing even when its value is a valid rate.
  for (const Row& row : rows) {
    const auto change = ParseSettingChange(row.text);
    EXPECT_EQ(change ? std::optional<int32_t>(change->value) : std::nullopt, row.index) << row.text;
  }
}

TEST(ProgramOptions, HistoryListingChoicesAndTheirMistakes) {
  const auto parse = [](std::vector<const char*> args) {
    args.insert(args.begin(), "download");
    return ParseProgramOptions(static_cast<int>(args.size()), args.data());
  };
  const auto chosen = parse({"--history", "--csv", "--since=2026-12-17 08:00Z", "--port=COM7", "--outcome=failed", "--limit=5"});
  EXPECT_TRUE(chosen.history);
  EXPECT_TRUE(chosen.csv);
  EXPECT_EQ(chosen.historySince, "2026-12-17T08:00");
  EXPECT_EQ(chosen.historyPort, "COM7");
  EXPECT_EQ(chosen.historyOutcome, "failed");
  EXPECT_EQ(chosen.historyLimit, 5u);
  EXPECT_TRUE(UsageErrorLines(chosen).empty());
  // Seconds and fractions of a second are kept when present.
  EXPECT_EQ(parse({"--history", "--since=2026-12-17T08:00:05.250Z"}).historySince, "2026-12-17T08:00:05.250");

  const struct {
    std::vector<const char*> args;
    const char* error;
  } rows[] = {
      {{"--history", "--since=yesterday"}, "bad value in --since=yesterday (see --help)"},
      {{"--history", "--since=2026-12-1"}, "bad value in --since=2026-12-1 (see --help)"},
      {{"--history", "--outcome=good"}, "bad value in --outcome=good (see --help)"},
      {{"--history", "--limit=-1"}, "bad value in --limit=-1 (see --help)"},
      {{"--history", "--json", "--csv"}, "bad value in --csv with --json (see --help)"},
      {{"--history-db="}, "bad value in --history-db= (see --help)"},
      {{"--no-history", "--history-db=h.sqlite"}, "bad value in --no-history with --history-db (see --help)"},
      {{"--port=COM7", "-flash"}, "--csv, --since, --port, --outcome and --limit need --history or --history-stats"},
      {{"--history-stats", "--csv"}, "--csv lists records: --history-stats writes a table or --json"},
  };
  // Each bad combination yields exactly one error line, and only that line.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.error);
    EXPECT_EQ(UsageErrorLines(parse(row.args)), std::vector<std::string>{row.error});
  }
}
