#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/port_io_linux.h"

extern char** environ;

namespace platform {

using portio::UniqueFd;

namespace {

// A child's descriptors are chosen above the three standard ones and the events number, so
// that no dup2 in the child ever maps a descriptor onto itself (which would keep its
// close-on-exec flag).
constexpr int kLowestParentFd = 10;
constexpr size_t kReadChunk = 16384;
// A child whose program could not be run, as a shell reports it.
constexpr int kNotExecutedStatus = 127;

volatile sig_atomic_t g_interrupts = 0;
int g_wakeWrite = -1;
int g_wakeRead = -1;

void OnInterrupt(int) {
  g_interrupts = g_interrupts + 1;
  const int saved = errno;
  const char byte = 1;
  if (g_wakeWrite >= 0) [[maybe_unused]] ssize_t n = ::write(g_wakeWrite, &byte, 1);
  errno = saved;
}

bool MakePipe(UniqueFd& readEnd, UniqueFd& writeEnd, int& error) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = errno;
    return false;
  }
  UniqueFd r(fds[0]), w(fds[1]);
  // Moved above the low numbers the child's standard descriptors and event pipe take.
  const int highR = ::fcntl(r.Get(), F_DUPFD_CLOEXEC, kLowestParentFd);
  const int highW = ::fcntl(w.Get(), F_DUPFD_CLOEXEC, kLowestParentFd);
  UniqueFd hr(highR), hw(highW);
  if (!hr.Valid() || !hw.Valid()) {
    error = errno;
    return false;
  }
  ::fcntl(hr.Get(), F_SETFL, O_NONBLOCK);
  readEnd = std::move(hr);
  writeEnd = std::move(hw);
  return true;
}

std::vector<std::string> Environment(const ChildLaunch& launch) {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const auto& [name, value] : launch.environment) replaced = replaced || text.rfind(name + "=", 0) == 0;
    if (!replaced) env.push_back(text);
  }
  for (const auto& [name, value] : launch.environment) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

int DecodeStatus(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Between fork and exec: only calls that are safe there, nothing allocated. Never returns.
[[noreturn]] void BecomeChild(const ChildLaunch& launch, pid_t parent, int eventsWrite, int outputWrite, int reportWrite,
                              char* const* argv, char* const* env) {
  // The parent's death ends the child as an interrupt would; a parent that died before this
  // line is seen through getppid.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(128 + SIGTERM);
  ::setsid();
  const int null = ::open("/dev/null", O_RDONLY);
  bool ok = null >= 0 && ::dup2(null, STDIN_FILENO) >= 0;
  ok = ok && ::dup2(outputWrite, STDOUT_FILENO) >= 0 && ::dup2(outputWrite, STDERR_FILENO) >= 0;
  ok = ok && ::dup2(eventsWrite, launch.eventsFd) >= 0;
  // Our own handlers of SIGINT and SIGTERM become the default in the child anyway; a signal
  // we ignore (SIGPIPE) would not.
  for (const int signal : {SIGPIPE, SIGINT, SIGTERM}) ::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (ok) ::execve(argv[0], argv, env);
  const int error = errno;
  [[maybe_unused]] const ssize_t n = ::write(reportWrite, &error, sizeof error);
  ::_exit(kNotExecutedStatus);
}

}  // namespace

struct ChildGroup::Child {
  pid_t pid = -1;
  UniqueFd events;
  UniqueFd output;
  bool ended = false;
};

struct ChildGroup::Shared {};

ChildGroup::ChildGroup() = default;

ChildGroup::~ChildGroup() {
  for (auto& child : children_) {
    if (child->ended) continue;
    ::kill(child->pid, SIGKILL);
    int raw = 0;
    while (::waitpid(child->pid, &raw, 0) < 0 && errno == EINTR) {
    }
  }
}

int ChildGroup::Start(const ChildLaunch& launch, int& error) {
  error = 0;
  if (launch.argv.empty() || launch.eventsFd <= STDERR_FILENO || launch.eventsFd >= kLowestParentFd) {
    error = EINVAL;
    return -1;
  }
  UniqueFd eventsRead, eventsWrite, outputRead, outputWrite, reportRead, reportWrite;
  if (!MakePipe(eventsRead, eventsWrite, error) || !MakePipe(outputRead, outputWrite, error) ||
      !MakePipe(reportRead, reportWrite, error))
    return -1;

  // Everything the child needs is made before the fork.
  std::vector<std::string> argv = launch.argv;
  std::vector<std::string> env = Environment(launch);
  std::vector<char*> argvPointers = Pointers(argv);
  std::vector<char*> envPointers = Pointers(env);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    error = errno;
    return -1;
  }
  if (pid == 0)
    BecomeChild(launch, parent, eventsWrite.Get(), outputWrite.Get(), reportWrite.Get(), argvPointers.data(),
                envPointers.data());

  // The report pipe closes on exec: no bytes mean the program runs.
  reportWrite.Reset();
  ::fcntl(reportRead.Get(), F_SETFL, 0);
  int execError = 0;
  ssize_t n;
  while ((n = ::read(reportRead.Get(), &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof execError)) {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    error = execError;
    return -1;
  }

  auto child = std::make_unique<Child>();
  child->pid = pid;
  child->events = std::move(eventsRead);
  child->output = std::move(outputRead);
  children_.push_back(std::move(child));
  return static_cast<int>(children_.size() - 1);
}

std::vector<ChildHappening> ChildGroup::Wait(int timeoutMs) {
  std::vector<ChildHappening> happened;
  std::vector<pollfd> fds;
  std::vector<std::pair<size_t, ChildHappening::Kind>> owners;
  for (size_t i = 0; i < children_.size(); ++i) {
    const Child& child = *children_[i];
    if (child.events.Valid()) {
      fds.push_back({child.events.Get(), POLLIN, 0});
      owners.emplace_back(i, ChildHappening::EventBytes);
    }
    if (child.output.Valid()) {
      fds.push_back({child.output.Get(), POLLIN, 0});
      owners.emplace_back(i, ChildHappening::OutputBytes);
    }
  }
  const size_t wakeIndex = fds.size();
  if (g_wakeRead >= 0) fds.push_back({g_wakeRead, POLLIN, 0});

  // A child whose pipes are both closed is only waiting to be reaped: look again soon.
  bool unreaped = false;
  for (const auto& child : children_) unreaped = unreaped || (!child->ended && !child->events.Valid() && !child->output.Valid());
  const int ready = ::poll(fds.data(), fds.size(), unreaped ? std::min(timeoutMs, 20) : timeoutMs);
  if (ready > 0) {
    for (size_t f = 0; f < wakeIndex; ++f) {
      if (fds[f].revents == 0) continue;
      Child& child = *children_[owners[f].first];
      UniqueFd& fd = owners[f].second == ChildHappening::EventBytes ? child.events : child.output;
      std::string bytes(kReadChunk, '\0');
      const ssize_t n = ::read(fd.Get(), bytes.data(), bytes.size());
      if (n > 0) {
        bytes.resize(static_cast<size_t>(n));
        happened.push_back({owners[f].second, owners[f].first, std::move(bytes), 0});
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        fd.Reset();
      }
    }
    if (wakeIndex < fds.size() && fds[wakeIndex].revents != 0) {
      char drain[64];
      while (::read(g_wakeRead, drain, sizeof drain) > 0) {
      }
    }
  }
  for (size_t i = 0; i < children_.size(); ++i) {
    Child& child = *children_[i];
    if (child.ended || child.events.Valid() || child.output.Valid()) continue;
    int raw = 0;
    if (::waitpid(child.pid, &raw, WNOHANG) == child.pid) {
      child.ended = true;
      happened.push_back({ChildHappening::Ended, i, {}, DecodeStatus(raw)});
    }
  }
  return happened;
}

void ChildGroup::End(size_t child, bool force) {
  if (child < children_.size() && !children_[child]->ended) ::kill(children_[child]->pid, force ? SIGKILL : SIGTERM);
}

void ChildGroup::InterruptAll() {
  for (const auto& child : children_)
    if (!child->ended) ::kill(child->pid, SIGINT);
}

size_t ChildGroup::Running() const {
  size_t running = 0;
  for (const auto& child : children_) running += child->ended ? 0 : 1;
  return running;
}

void CatchInterrupts() {
  if (g_wakeRead < 0) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      g_wakeRead = fds[0];
      g_wakeWrite = fds[1];
    }
  }
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
}

int TakeInterrupts() {
  // The handler only ever counts up; what was handed out is remembered here, so that a signal
  // arriving meanwhile is never lost.
  static int handedOut = 0;
  const int seen = g_interrupts;
  const int fresh = seen - handedOut;
  handedOut = seen;
  return fresh;
}

std::string OwnExecutable() {
  std::string path(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return {};
  path.resize(static_cast<size_t>(n));
  return path;
}

}  // namespace platform
