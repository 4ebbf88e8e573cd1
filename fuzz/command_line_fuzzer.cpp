// Feeds arbitrary argument lists (UTF-8, split at NUL bytes) to the program's own options and
// to both command-line passes, against actions that only record what they are asked: no
// port is opened and no file is read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/program_options.h"

namespace {

class RecordingActions : public CommandLineActions {
 public:
  void Reset() override { ++calls; }
  void PortSetup(const Text& value) override { Took(value); }
  void Handshake(const Text& value) override { Took(value); }
  void ReadFile(const Text& value) override { Took(value); }
  void SetPort(const Text& value) override { Took(value); }
  void SetQuietMode(int32_t mode) override {
    if (mode != 1 && mode != 4) __builtin_trap();
    ++calls;
  }
  void Delay(int32_t ms) override {
    if (ms <= 0) __builtin_trap();
    ++calls;
  }
  void Flash() override { ++calls; }
  int Verify(const Text& expected) override {
    Took(expected);
    return expected.size() % 2 == 0 ? 1 : 0;
  }
  void ShowMessage(const Text&) override { ++calls; }

  size_t calls = 0;
  std::vector<Text> values;

 private:
  void Took(const Text& value) {
    ++calls;
    values.push_back(value);
  }
};

// A value is the rest of its argument, as written.
bool IsTailOfAnArgument(const Text& value, const std::vector<Text>& arguments) {
  for (const Text& argument : arguments)
    if (argument.size() >= value.size() && argument.compare(argument.size() - value.size(), value.size(), value) == 0)
      return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words{"download"};
  words.emplace_back();
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) words.emplace_back();
    else words.back().push_back(static_cast<char>(data[i]));
  }
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);

  const ProgramOptions options = ParseProgramOptions(static_cast<int>(words.size()), argv.data());
  // Every argument is kept for the passes but the value that follows a bare "--set".
  size_t setValues = 0;
  for (size_t i = 1; i + 1 < words.size(); ++i) {
    if (words[i] == "--set") {
      ++setValues;
      ++i;
    }
  }
  if (options.arguments.size() != words.size() - 1 - setValues) __builtin_trap();

  SetCommandLineArguments(options.arguments);
  RecordingActions actions;
  FirstPass = true;
  ExitStatus = 0;
  // Only "-exit", a second-pass option, ends a pass early.
  if (!RunCommandLinePass(actions)) __builtin_trap();
  FirstPass = false;
  RunCommandLinePass(actions);

  // Each argument acts once at most ("-verify:" also shows its result).
  if (actions.calls > 2 * options.arguments.size()) __builtin_trap();
  for (const Text& value : actions.values)
    if (!IsTailOfAnArgument(value, options.arguments)) __builtin_trap();
  if (ExitStatus != 0 && ExitStatus != 1) __builtin_trap();
  return 0;
}
