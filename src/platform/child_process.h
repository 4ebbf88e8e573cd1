#pragma once
// Child processes of this program, each with two pipes back to us (its event stream and its
// standard output and error together), watched all at once; and the interrupt signals of a
// parent that hands them on instead of ending.
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct ChildLaunch {
  std::vector<std::string> argv;  // argv[0]: the program's path
  // Set in the child's environment on top of ours.
  std::vector<std::pair<std::string, std::string>> environment;
  // The descriptor number under which the child finds the write end of its event pipe.
  int eventsFd = 3;
};

// Something a child did.
struct ChildHappening {
  enum Kind { EventBytes, OutputBytes, Ended } kind = EventBytes;
  size_t child = 0;    // index in start order
  std::string bytes;   // EventBytes, OutputBytes: as read, not split into lines
  int status = 0;      // Ended: the exit status, or 128 + the signal that ended it
};

class ChildGroup {
 public:
  ChildGroup();
  // Children still running are killed and reaped.
  ~ChildGroup();
  ChildGroup(const ChildGroup&) = delete;
  ChildGroup& operator=(const ChildGroup&) = delete;

  // Starts a child in a session of its own (no controlling terminal: a question it asks is
  // answered No, and the terminal's Ctrl-C reaches only us), standard input from /dev/null,
  // tied to this process: when we die it gets SIGTERM and ends as an interrupted run does
  // (Windows: it is in a job that ends with us, and is ended at once). Answers its index; on
  // failure -1 with the errno in `error` (one that could not run the program included).
  int Start(const ChildLaunch& launch, int& error);
  // Waits up to timeoutMs for bytes from any child, the end of one, or an interrupt signal
  // (see CatchInterrupts); answers what happened, nothing when the time ran out or a signal
  // came.
  std::vector<ChildHappening> Wait(int timeoutMs);
  // Sends SIGINT to every child still running (Windows: an abort request it waits for).
  void InterruptAll();
  // Asks one child to end (SIGTERM), or ends it at once (SIGKILL: a stopped one too).
  void End(size_t child, bool force);
  size_t Running() const;

 private:
  struct Child;
  struct Shared;  // what the operating system's realisation keeps for the whole group
  std::unique_ptr<Shared> shared_;
  std::vector<std::unique_ptr<Child>> children_;
};

// SIGINT and SIGTERM no longer end this process: each is counted (and ends a ChildGroup's
// Wait early) until taken.
void CatchInterrupts();
int TakeInterrupts();

// The path of this program's executable.
std::string OwnExecutable();

}  // namespace platform
