// Empty outside Windows, for a build that does not yet choose its sources by operating system.
#ifdef _WIN32
#include "platform/child_process.h"

#include <windows.h>

#include <cerrno>

// A line run needs a child's event stream on an inherited descriptor, which this build does
// not hand over yet: a line run on Windows reports every port as not started.
namespace platform {

struct ChildGroup::Child {};

ChildGroup::ChildGroup() = default;
ChildGroup::~ChildGroup() = default;

// Where the children will be tied to us once they start here: a job object with
// JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE, assigned before the child's first thread runs.
int ChildGroup::Start(const ChildLaunch&, int& error) {
  error = ENOSYS;
  return -1;
}

std::vector<ChildHappening> ChildGroup::Wait(int timeoutMs) {
  ::Sleep(static_cast<DWORD>(timeoutMs > 0 ? timeoutMs : 0));
  return {};
}

void ChildGroup::InterruptAll() {}

void ChildGroup::End(size_t, bool) {}

size_t ChildGroup::Running() const { return 0; }

void CatchInterrupts() {}

int TakeInterrupts() { return 0; }

std::string OwnExecutable() {
  char path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::string(path, length) : std::string();
}

}  // namespace platform

#endif  // _WIN32
