/*
 * Starts a program with fork and execve, with standard input on /dev/null and standard output and
 * error on pipes. Two reader threads drain the pipes into strings that share one mutex, so Stdout
 * and Stderr can be copied at any time while the child runs. The constructor builds argv and the
 * environment before forking. Wait polls waitpid, caches the status and joins the readers. The
 * destructor kills a child that was never reaped, then joins. RunProgram chains the three steps.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace {

// Reads until end of file or an error (n <= 0), appends each chunk under the lock, then closes its
// own read end.
void Pump(int fd, std::mutex& mutex, std::string& into) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    std::lock_guard<std::mutex> lock(mutex);
    into.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, const std::map<std::string, std::string>& env) {
  int out[2], err[2];
  // O_CLOEXEC keeps the originals out of the exec'd program; the dup2 copies onto 1 and 2 lose
  // that flag and stay open.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // Everything the child needs is made before the fork: after it, in a process with threads,
  // only calls that take no lock (no allocation) are safe until exec.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> environment;
  // Parent entries whose name is also in env are dropped before env's own are appended, so each
  // overridden name appears once, with env's value.
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    if (!env.count(text.substr(0, text.find('=')))) environment.push_back(text);
  }
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  // setsid also makes the child a group leader, which is what lets the destructor's kill(-pid_)
  // reach its descendants.
  if (pid_ == 0) {
    ::setsid();  // no controlling terminal: questions are answered No
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  // Closing the write ends here means the readers see end of file once the child and its
  // descendants close theirs.
  if (null >= 0) ::close(null);
  ::close(out[1]);
  ::close(err[1]);
  outReader_ = std::thread(Pump, out[0], std::ref(mutex_), std::ref(out_));
  errReader_ = std::thread(Pump, err[0], std::ref(mutex_), std::ref(err_));
}

ChildProcess::~ChildProcess() {
  if (!status_) {
    ::kill(-pid_, SIGKILL);  // its whole group: a hung grandchild would keep the pipes open
    ::kill(pid_, SIGKILL);
    Wait(std::chrono::seconds(10));
  }
  if (outReader_.joinable()) outReader_.join();
  if (errReader_.joinable()) errReader_.join();
}

void ChildProcess::Signal(int signal) { ::kill(pid_, signal); }

// A status once reaped is returned again without a waitpid. A killed child maps to 128 + signal,
// so SIGKILL (9) gives 137.
std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      // Joining after the reap means output read after a successful Wait holds everything the
      // pipes delivered.
      if (outReader_.joinable()) outReader_.join();
      if (errReader_.joinable()) errReader_.join();
      return status_;
    }
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string ChildProcess::Stdout() {
  std::lock_guard<std::mutex> lock(mutex_);
  return out_;
}

std::string ChildProcess::Stderr() {
  std::lock_guard<std::mutex> lock(mutex_);
  return err_;
}

// Polls every 20 ms. A zero timeout returns false without looking.
bool ChildProcess::WaitForStderr(const std::string& text, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (Stderr().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

RunResult RunProgram(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
                     std::chrono::milliseconds timeout) {
  ChildProcess child(std::move(argv), env);
  RunResult result;
  // A timeout gives -1; the child is then killed when `child` goes out of scope.
  result.status = child.Wait(timeout).value_or(-1);
  result.out = child.Stdout();
  result.err = child.Stderr();
  return result;
}
