#pragma once
// Runs a program as a child process with its standard output and error captured, for tests
// of the program as a user runs it.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class ChildProcess {
 public:
  // Starts `argv` (argv[0] is the program's path) with the given extra environment, and no
  // standard input and no controlling terminal.
  ChildProcess(std::vector<std::string> argv, const std::map<std::string, std::string>& env);
  ~ChildProcess();  // kills the child if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void Signal(int signal);
  // Exit status (128 + signal when killed); nullopt when it did not end within `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  std::string Stdout();
  std::string Stderr();
  // Waits until standard error holds `text`.
  bool WaitForStderr(const std::string& text, std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::mutex mutex_;
  std::string out_, err_;
  std::thread outReader_, errReader_;
};

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

RunResult RunProgram(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
                     std::chrono::milliseconds timeout = std::chrono::seconds(120));
