#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records every action as "name" or "name=value".
class RecordingActions : public CommandLineActions {
 public:
  std::vector<std::string> log;
  int verifyResult = 1;

  void Reset() override { log.push_back("reset"); }
  void PortSetup(const Text& v) override { log.push_back("portsetup=" + ToUtf8(v)); }
  void Handshake(const Text& v) override { log.push_back("handshake=" + ToUtf8(v)); }
  void ReadFile(const Text& v) override { log.push_back("readfile=" + ToUtf8(v)); }
  void SetPort(const Text& v) override { log.push_back("port=" + ToUtf8(v)); }
  void SetQuietMode(int32_t m) override { log.push_back("quiet=" + std::to_string(m)); }
  void Delay(int32_t ms) override { log.push_back("delay=" + std::to_string(ms)); }
  void Flash() override { log.push_back("flash"); }
  int Verify(const Text& v) override {
    log.push_back("verify=" + ToUtf8(v));
    return verifyResult;
  }
  void ShowMessage(const Text& t) override { log.push_back("message=" + ToUtf8(t)); }
};

std::vector<Text> Args(std::initializer_list<const char*> args) {
  std::vector<Text> out;
  for (const char* a : args) out.push_back(FromUtf8(a));
  return out;
}

struct PassRun {
  std::vector<std::string> first, second;
  bool exited = false;
  int32_t exitStatus = 0;
};

PassRun RunBothPasses(std::initializer_list<const char*> args, int verifyResult = 1) {
  SetCommandLineArguments(Args(args));
  ExitStatus = 0;
  PassRun run;
  RecordingActions first;
  FirstPass = true;
  RunCommandLinePass(first);
  RecordingActions second;
  second.verifyResult = verifyResult;
  FirstPass = false;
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
  EXPECT_EQ(run.first, (Log{"port=COM4", "readfile=N:\\KX7731_218.bot"}));
  EXPECT_EQ(run.second, (Log{"flash", "delay=1500", "verify=2.18", "message=Verify Successful.",
                             "message=Exiting Printer Configuration."}));
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitStatus, 1);
}

TEST(CommandLine, OptionTable) {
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
  for (const auto& row : rows) {
    const auto run = RunBothPasses({row.arg});
    EXPECT_EQ(run.first, row.first) << row.arg;
    EXPECT_EQ(run.second, row.second) << row.arg;
    EXPECT_FALSE(run.exited) << row.arg;
  }
}

TEST(CommandLine, ExitEndsThePassAndNothingAfterItActs) {
  const auto run = RunBothPasses({"-exit", "-flash", "port:COM9", "-delay:100"});
  EXPECT_EQ(run.first, (Log{"port=COM9"}));  // first-pass options still act: they come first
  EXPECT_EQ(run.second, (Log{"message=Exiting Printer Configuration."}));
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitStatus, 0);
}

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
  FirstPass = false;
  EXPECT_FALSE(RunCommandLinePass(actions));
  EXPECT_EQ(ExitStatus, 0);
  EXPECT_EQ(actions.log, (Log{"verify=2.18", "message=Verify Successful.", "verify=2.19",
                              "message=Verify Failed.", "message=Exiting Printer Configuration."}));
}

// Each row: one argument and the warning it draws ("" for none); the passes themselves are
// untouched by the warnings (see OptionTable).
TEST(CommandLine, WarningsForArgumentsIgnoredOrReadAsAnotherOption) {
  struct Row {
    const char* arg;
    std::string warning;
  } rows[] = {
      // taken as written: no warning
      {"-port:COM4", ""},
      {"/PORT:com1", ""},
      {"port:com1", ""},
      {"-portsetup", ""},
      {"-portsetupXbaud=1", ""},
      {"-readfile:/srv/fw/x.bot", ""},
      {"-reset", ""},
      {"-RESET", ""},
      {"-sa", ""},
      {"/SA", ""},
      {"-s", ""},
      {"-flash", ""},
      {"-delay:250ms", ""},
      {"-delay:abc", ""},
      {"-verify:", ""},
      {"-exit", ""},
      {"--headless", ""},
      {"--list-ports", ""},
      // neither pass takes it
      {"-unknown", "warning: ignored argument \"-unknown\""},
      {"-readfile", "warning: ignored argument \"-readfile\""},
      {"-delay", "warning: ignored argument \"-delay\""},
      {"-rese", "warning: ignored argument \"-rese\""},
      {"", "warning: ignored argument \"\""},
      {"-", "warning: ignored argument \"-\""},
      {"/home/fw/x.bot",
       "warning: ignored argument \"/home/fw/x.bot\"; to name a boot file use -readfile:/home/fw/x.bot"},
      {"N:\\KX7731_218.bot",
       "warning: ignored argument \"N:\\KX7731_218.bot\"; to name a boot file use -readfile:N:\\KX7731_218.bot"},
      // a valueless option matched by a longer word
      {"/srv/fw/x.bot", "warning: \"/srv/fw/x.bot\" is read as -s; to name a boot file use -readfile:/srv/fw/x.bot"},
      {"setup.bot", "warning: \"setup.bot\" is read as -s; to name a boot file use -readfile:setup.bot"},
      {"-exitnow", "warning: \"-exitnow\" is read as -exit"},
      {"-resetnow", "warning: \"-resetnow\" is read as -reset"},
      {"-reset:COM3", "warning: \"-reset:COM3\" is read as -reset"},
      {"-flashfile", "warning: \"-flashfile\" is read as -flash"},
      {"-silent", "warning: \"-silent\" is read as -s"},
      {"-sample", "warning: \"-sample\" is read as -sa and as -s"},
  };
  for (const auto& row : rows) {
    const auto lines = ArgumentWarnings(Args({row.arg}));
    EXPECT_EQ(lines, row.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.warning})
        << row.arg;
  }
}

TEST(CommandLine, WarningsComeOncePerArgumentInTheOrderWritten) {
  EXPECT_EQ(ArgumentWarnings(Args({"-port:COM4", "/srv/x.bot", "-s", "bogus", "-exitnow"})),
            (std::vector<std::string>{
                "warning: \"/srv/x.bot\" is read as -s; to name a boot file use -readfile:/srv/x.bot",
                "warning: ignored argument \"bogus\"", "warning: \"-exitnow\" is read as -exit"}));
}

TEST(CommandLine, NoArgumentsDoNothing) {
  const auto run = RunBothPasses({});
  EXPECT_TRUE(run.first.empty());
  EXPECT_TRUE(run.second.empty());
  EXPECT_FALSE(run.exited);
}

}  // namespace
