#pragma once
// The command line: two passes over the arguments, each option belonging to one of them.
#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"

// Process-wide values of the command line.
extern bool FirstPass;
extern int32_t ExitStatus;

// What the options act on; realised by the application over the dialog, and by a recording
// double in tests.
class CommandLineActions {
 public:
  virtual ~CommandLineActions() = default;
  // first pass
  virtual void Reset() = 0;
  virtual void PortSetup(const Text& value) = 0;
  virtual void Handshake(const Text& value) = 0;
  virtual void ReadFile(const Text& value) = 0;
  virtual void SetPort(const Text& value) = 0;
  virtual void SetQuietMode(int32_t mode) = 0;
  // second pass
  virtual void Delay(int32_t ms) = 0;
  virtual void Flash() = 0;
  virtual int Verify(const Text& expected) = 0;
  virtual void ShowMessage(const Text& text) = 0;
  // True once the run must go no further (a failed step with --stop-on-error).
  virtual bool Stopped() const { return false; }
};

class CMyCommandLineInfo {
 public:
  explicit CMyCommandLineInfo(CommandLineActions& actions) : actions_(actions) {}
  // One argument without its leading "-" or "/". Answers false when "-exit" asks the program
  // to end now (nothing after it is looked at).
  bool ParseParam(const Text& param, bool isFlag, bool isLast);

 private:
  CommandLineActions& actions_;
};

// The program's arguments (without the program name), as given.
void SetCommandLineArguments(std::vector<Text> arguments);
const std::vector<Text>& CommandLineArguments();

// Runs one pass (FirstPass selects which) over the arguments, each losing one leading "-" or
// "/". Answers false when "-exit" ended the pass: the program ends with ExitStatus. A pass
// the actions stopped ends early and answers true.
bool RunCommandLinePass(CommandLineActions& actions);

// Warnings for arguments that neither pass takes, or that a pass reads as an option other
// than the one they look like, each naming the option most likely meant; lines for the
// diagnostics channel.
std::vector<std::string> ArgumentWarnings(const std::vector<Text>& arguments);
// Sends the warnings for the program's arguments, once, before the first pass.
void DiagnoseArguments();

struct ProgramOptions;
// Says each usage error on the diagnostics channel and answers true when there was one: our
// options unknown, with a bad value or without the option they belong to; and where the
// command line is to be taken as typed (--strict, --exit-codes=posix), every argument the
// passes would not take as written. Nothing has been opened or sent at that point.
bool ReportUsageErrors(const ProgramOptions& options);
