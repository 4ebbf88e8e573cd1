/*
 * Drives the command-line parser through its two passes and its warning list, using
 * RecordingActions to turn every callback into a log string. RunBothPasses loads the arguments
 * into shared globals and runs the first pass with FirstPass set, then the second with it cleared.
 * Each pass gets its own recorder, so the tests can check which options act in which pass and in
 * what order. ExitStatus is global state: the helpers zero it before each run, and the last Verify
 * answer ends up there. The final test checks FlashesStoredBootFile, which reads the same
 * arguments without changing FirstPass or ExitStatus.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records every action as "name" or "name=value".
class RecordingActions : public CommandLineActions {
 public:
  // Every callback appends here in call order; the tests compare the log whole, so an extra or
  // missing action fails as surely as a wrong value.
  std::vector<std::string> log;
  // What Verify answers. The tests read 1 as a match: with 1 the pass says "Verify Successful."
  // and ExitStatus becomes 1, while the Alternating test's 0 draws "Verify Failed." and leaves
  // ExitStatus 0.
  int verifyResult = 1;

  void Reset() override { log.push_back("reset"); }
  // Values are logged after "=" exactly as given, so an empty value shows as "portsetup=" and
  // stays distinct from the option not acting at all.
  void PortSetup(const Text& v) override { log.push_back("portsetup=" + ToUtf8(v)); }
  void Handshake(const Text& v) override { log.push_back("handshake=" + ToUtf8(v)); }
  void ReadFile(const Text& v) override { log.push_back("readfile=" + ToUtf8(v)); }
  void SetPort(const Text& v) override { log.push_back("port=" + ToUtf8(v)); }
  // Quiet mode is logged as its number; the table shows -sa giving 4 in the first pass and 1 in
  // the second.
  void SetQuietMode(int32_t m) override { log.push_back("quiet=" + std::to_string(m)); }
  void Delay(int32_t ms) override { log.push_back("delay=" + std::to_string(ms)); }
  void Flash() override { log.push_back("flash"); }
  // Logs before answering, so the log shows the verify even when its answer leads to a failure
  // message.
  int Verify(const Text& v) override {
    log.push_back("verify=" + ToUtf8(v));
    return verifyResult;
  }
  void ShowMessage(const Text& t) override { log.push_back("message=" + ToUtf8(t)); }
};

// Converts the UTF-8 literals to Text in order; an empty list gives no arguments at all, which
// NoArgumentsDoNothing relies on.
std::vector<Text> Args(std::initializer_list<const char*> args) {
  std::vector<Text> out;
  for (const char* a : args) out.push_back(FromUtf8(a));
  return out;
}

// What one call of RunBothPasses saw: the two logs, whether the second pass stopped early, and
// ExitStatus after it.
struct PassRun {
  std::vector<std::string> first, second;
  bool exited = false;
  int32_t exitStatus = 0;
};

// The order matters: the arguments and FirstPass are globals read by RunCommandLinePass, so each
// must be set before its pass. The first pass's return value is ignored and only the second
// decides exited, since -exit acts there. verifyResult reaches only the second recorder, because
// Verify is a second-pass action.
PassRun RunBothPasses(std::initializer_list<const char*> args, int verifyResult = 1) {
  SetCommandLineArguments(Args(args));
  // Zeroed so a status left by an earlier test cannot leak into exitStatus.
  ExitStatus = 0;
  PassRun run;
  RecordingActions first;
  FirstPass = true;
  RunCommandLinePass(first);
  RecordingActions second;
  second.verifyResult = verifyResult;
  FirstPass = false;
  // RunCommandLinePass returns false when -exit ended the pass, hence the negation.
  run.exited = !RunCommandLinePass(second);
  run.first = first.log;
  run.second = second.log;
  run.exitStatus = ExitStatus;
  return run;
}

using Log = std::vector<std::string>;

TEST(CommandLine, EachOptionActsInItsOwnPassInTheOrderWritten) {
  const auto run = RunBothPasses({"-port:COM4", "-readfile:N:\\KX7731_218.bot", "-flash", "-delay:1500",
                                  "-verify:2.18", "-exit"});
  // Port and file are first-pass options and everything else waits for the second pass, yet within
  // each pass the written order holds. Verify answered 1, so the exit status is 1.
  EXPECT_EQ(run.first, (Log{"port=COM4", "readfile=N:\\KX7731_218.bot"}));
  EXPECT_EQ(run.second, (Log{"flash", "delay=1500", "verify=2.18", "message=Verify Successful.",
                             "message=Exiting Printer Configuration."}));
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitStatus, 1);
}

// Each row runs alone through both passes. It pins down matching: a leading "/" or "-" is optional
// and case is ignored. A longer word still matches (-resetnow is reset), while a shorter one does
// not (-rese), and -sa acts in both passes.
TEST(CommandLine, OptionTable) {
  // Delay takes the leading digits after optional blanks: "250ms" gives 250 and "  42" gives 42,
  // while "abc", empty and "-5" give no delay. Portsetup skips one character after its name, so
  // "Xbaud=1" gives "baud=1".
  struct Row {
    const char* arg;
    Log first;
    Log second;
  } rows[] = {
      {"/PORT:com1", {"port=com1"}, {}},
      {"port:com1", {"port=com1"}, {}},
      {"-resetnow", {"reset"}, {}},
      {"-RESET", {"reset"}, {}},
      {"-rese", {}, {}},
      {"-portsetup", {"portsetup="}, {}},
      {"-portsetup:baud=9600 parity=E data=7 stop=1", {"portsetup=baud=9600 parity=E data=7 stop=1"}, {}},
      {"-portsetupXbaud=1", {"portsetup=baud=1"}, {}},
      {"-handshake:hardware,none", {"handshake=hardware,none"}, {}},
      {"-readfile:", {"readfile="}, {}},
      {"-readfile", {}, {}},
      {"-port:", {"port="}, {}},
      {"-sa", {"quiet=4"}, {"quiet=1"}},
      {"-SA", {"quiet=4"}, {"quiet=1"}},
      {"setup.bot", {}, {"quiet=1"}},
      {"-s", {}, {"quiet=1"}},
      {"-flashfile", {}, {"flash"}},
      {"-delay:250ms", {}, {"delay=250"}},
      {"-delay:abc", {}, {}},
      {"-delay:", {}, {}},
      {"-delay:-5", {}, {}},
      {"-delay:  42", {}, {"delay=42"}},
      {"-verify:", {}, {"verify=", "message=Verify Successful."}},
      {"--headless", {}, {}},
      {"--help", {}, {}},
      {"", {}, {}},
      {"-", {}, {}},
      {"-unknown", {}, {}},
  };
  // No single option in the table may end the run; only -exit does that, and it is not listed.
  for (const auto& row : rows) {
    const auto run = RunBothPasses({row.arg});
    EXPECT_EQ(run.first, row.first) << row.arg;
    EXPECT_EQ(run.second, row.second) << row.arg;
    EXPECT_FALSE(run.exited) << row.arg;
  }
}

TEST(CommandLine, ExitEndsThePassAndNothingAfterItActs) {
  // -exit comes first, so the second pass stops before -flash and -delay. The first pass does not
  // stop at -exit, and no verify ran, so ExitStatus keeps the 0 set by RunBothPasses.
  const auto run = RunBothPasses({"-exit", "-flash", "port:COM9", "-delay:100"});
  EXPECT_EQ(run.first, (Log{"port=COM9"}));  // first-pass options still act: they come first
  EXPECT_EQ(run.second, (Log{"message=Exiting Printer Configuration."}));
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitStatus, 0);
}

// Runs only the second pass by hand, with a recorder whose Verify answers 1 and then 0, so a later
// failing verify must override an earlier success.
TEST(CommandLine, LastVerifyDecidesTheExitStatus) {
  SetCommandLineArguments(Args({"-verify:2.18", "-verify:2.19", "-exit"}));
  ExitStatus = 0;
  struct Alternating : RecordingActions {
    int calls = 0;
    int Verify(const Text& v) override {
      RecordingActions::Verify(v);
      return ++calls == 1 ? 1 : 0;
    }
  } actions;
  // Set by hand because RunBothPasses is bypassed here; the first pass would add nothing, as only
  // second-pass options are given.
  FirstPass = false;
  EXPECT_FALSE(RunCommandLinePass(actions));
  EXPECT_EQ(ExitStatus, 0);
  EXPECT_EQ(actions.log, (Log{"verify=2.18", "message=Verify Successful.", "verify=2.19",
                              "message=Verify Failed.", "message=Exiting Printer Configuration."}));
}

// Each row: the arguments and the warnings they draw (none: taken as written); the passes
// themselves are untouched by the warnings (see OptionTable). Every warning names the option
// most likely meant, or points to --help when nothing is near.
TEST(CommandLine, WarningsSuggestTheOptionMeant) {
  // Each row lists the arguments given together and every warning they draw, in order.
  struct Row {
    std::vector<const char*> args;
    std::vector<std::string> warnings;
  } rows[] = {
      // taken as written: no warning
      {{"-port:COM4"}, {}},
      {{"/PORT:com1"}, {}},
      {{"port:com1"}, {}},
      {{"-portsetup"}, {}},
      {{"-portsetupXbaud=1"}, {}},
      {{"-readfile:/srv/fw/x.bot"}, {}},
      {{"-reset"}, {}},
      {{"-RESET"}, {}},
      {{"-sa"}, {}},
      {{"/SA"}, {}},
      {{"-s"}, {}},
      {{"-flash"}, {}},
      {{"-delay:250ms"}, {}},
      {{"-delay:abc"}, {}},
      {{"-verify:"}, {}},
      {{"-exit"}, {}},
      {{"--headless"}, {}},
      {{"--list-ports"}, {}},
      {{"-port", "-flash"}, {"warning: ignored argument \"-port\"; did you mean -port:NAME?"}},
      // slips of the keyboard
      {{"-flsh"}, {"warning: ignored argument \"-flsh\"; did you mean -flash?"}},
      {{"-rese"}, {"warning: ignored argument \"-rese\"; did you mean -reset?"}},
      {{"-exti"}, {"warning: ignored argument \"-exti\"; did you mean -exit?"}},
      {{"-verfy:2.18"}, {"warning: ignored argument \"-verfy:2.18\"; did you mean -verify:2.18?"}},
      {{"-prot:COM7"}, {"warning: ignored argument \"-prot:COM7\"; did you mean -port:COM7?"}},
      {{"-port=COM7"}, {"warning: ignored argument \"-port=COM7\"; did you mean -port:COM7?"}},
      {{"/readfle:x.bot"}, {"warning: ignored argument \"/readfle:x.bot\"; did you mean -readfile:x.bot?"}},
      {{"-readfile"}, {"warning: ignored argument \"-readfile\"; did you mean -readfile:PATH?"}},
      {{"-delay"}, {"warning: ignored argument \"-delay\"; did you mean -delay:MS?"}},
      {{"-help"}, {"warning: ignored argument \"-help\"; did you mean --help?"}},
      {{"-list-ports"}, {"warning: ignored argument \"-list-ports\"; did you mean --list-ports?"}},
      {{"-unknown"}, {"warning: ignored argument \"-unknown\" (see --help)"}},
      {{""}, {"warning: ignored argument \"\" (see --help)"}},
      {{"-"}, {"warning: ignored argument \"-\" (see --help)"}},
      // a value typed after a blank instead of the separator: one slip, one line
      {{"-port", "COM7"}, {"warning: ignored arguments \"-port\" \"COM7\"; did you mean -port:COM7?"}},
      {{"-port:", "COM7"}, {"warning: ignored argument \"COM7\" after \"-port:\"; did you mean -port:COM7?"}},
      {{"-delay", "1500"}, {"warning: ignored arguments \"-delay\" \"1500\"; did you mean -delay:1500?"}},
      {{"-readfile", "/srv/fw/new.bot"},
       {"warning: ignored argument \"-readfile\", and \"/srv/fw/new.bot\" is read as -s; did you mean "
        "-readfile:/srv/fw/new.bot?"}},
      {{"-portsetup", "baud=9600 parity=N"},
       {"warning: ignored argument \"baud=9600 parity=N\" after \"-portsetup\"; did you mean "
        "-portsetup:\"baud=9600 parity=N\"?"}},
      // bare port names and paths
      {{"COM7"}, {"warning: ignored argument \"COM7\"; did you mean -port:COM7?"}},
      {{"10.0.0.5:9100"}, {"warning: ignored argument \"10.0.0.5:9100\"; did you mean -port:10.0.0.5:9100?"}},
      {{"/dev/ttyUSB0"}, {"warning: ignored argument \"/dev/ttyUSB0\"; did you mean -port:/dev/ttyUSB0?"}},
      {{"/home/fw/x.bot"}, {"warning: ignored argument \"/home/fw/x.bot\"; did you mean -readfile:/home/fw/x.bot?"}},
      {{"N:\\KX7731_218.bot"},
       {"warning: ignored argument \"N:\\KX7731_218.bot\"; did you mean -readfile:N:\\KX7731_218.bot?"}},
      {{"/srv/fw/new.bot"}, {"warning: \"/srv/fw/new.bot\" is read as -s; did you mean -readfile:/srv/fw/new.bot?"}},
      {{"setup.bot"}, {"warning: \"setup.bot\" is read as -s; did you mean -readfile:setup.bot?"}},
      {{"/srv/fw/my new.bot"},
       {"warning: \"/srv/fw/my new.bot\" is read as -s; did you mean -readfile:\"/srv/fw/my new.bot\"?"}},
      // a valueless option matched by a longer word
      {{"-exitnow"}, {"warning: \"-exitnow\" is read as -exit; did you mean -exit?"}},
      {{"-resetnow"}, {"warning: \"-resetnow\" is read as -reset; did you mean -reset?"}},
      {{"-reset:COM3"}, {"warning: \"-reset:COM3\" is read as -reset; did you mean -reset?"}},
      {{"-flashfile"}, {"warning: \"-flashfile\" is read as -flash; did you mean -flash?"}},
      {{"-silent"}, {"warning: \"-silent\" is read as -s; did you mean -s?"}},
      {{"-sample"}, {"warning: \"-sample\" is read as -sa and as -s; did you mean -sa?"}},
  };
  // ArgumentWarnings sees the whole list at once, which is how a value typed as the next argument
  // joins its option in one warning; the first argument labels a failing row.
  for (const auto& row : rows) {
    std::vector<Text> args;
    for (const char* a : row.args) args.push_back(FromUtf8(a));
    EXPECT_EQ(ArgumentWarnings(args), row.warnings) << row.args[0];
  }
}

// Only slips warn, each once: "-port:COM4" and "-s" draw nothing, and "-port" "COM7" draw a single
// line for the pair.
TEST(CommandLine, WarningsComeOncePerSlipInTheOrderWritten) {
  EXPECT_EQ(ArgumentWarnings(Args({"-port:COM4", "/srv/x.bot", "-s", "bogus", "-port", "COM7", "-exitnow"})),
            (std::vector<std::string>{
                "warning: \"/srv/x.bot\" is read as -s; did you mean -readfile:/srv/x.bot?",
                "warning: ignored argument \"bogus\" (see --help)",
                "warning: ignored arguments \"-port\" \"COM7\"; did you mean -port:COM7?",
                "warning: \"-exitnow\" is read as -exit; did you mean -exit?"}));
}

// With no arguments neither pass calls any action, and the second pass does not report an exit.
TEST(CommandLine, NoArgumentsDoNothing) {
  const auto run = RunBothPasses({});
  EXPECT_TRUE(run.first.empty());
  EXPECT_TRUE(run.second.empty());
  EXPECT_FALSE(run.exited);
}

}  // namespace

#include "app/run_start.h"

namespace {

// Whether "-flash" will take the boot file an earlier run stored: the start names that file.
TEST(CommandLine, FlashOfTheStoredBootFileIsForeseen) {
  // Each row gives the arguments and whether -flash would take the boot file an earlier run
  // stored. A -readfile anywhere, even an empty one, names a file of its own. An -exit before
  // -flash keeps it from acting, and the misspelt -flsh never flashes.
  struct Row {
    std::initializer_list<const char*> args;
    bool stored;
  } rows[] = {
      {{"-flash"}, true},
      {{"/srv/fw/new.bot", "-flash"}, true},
      {{"-flash", "-readfile:/srv/fw/new.bot"}, false},  // the first pass names it, wherever written
      {{"-readfile:", "-flash"}, false},
      {{"-exit", "-flash"}, false},
      {{"-verify:2.18", "-exit"}, false},
      {{"-flsh"}, false},
  };
  for (const Row& row : rows) {
    SetCommandLineArguments(Args(row.args));
    FirstPass = true;
    // Set to 5 beforehand so the checks below can tell that the function left ExitStatus and
    // FirstPass as it found them.
    ExitStatus = 5;
    EXPECT_EQ(FlashesStoredBootFile(), row.stored) << *row.args.begin();
    EXPECT_TRUE(FirstPass);
    EXPECT_EQ(ExitStatus, 5);
  }
  // Leaves the shared ExitStatus at 0 for whatever runs after this test.
  ExitStatus = 0;
}

}  // namespace
