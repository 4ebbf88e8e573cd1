#include "platform/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "common/clock.h"

namespace platform {
namespace {

const volatile int32_t* g_busy = nullptr;
volatile sig_atomic_t g_wholeRun = 0;
volatile sig_atomic_t g_untaken = 0;

bool RequestsCount() { return g_wholeRun != 0 || (g_busy != nullptr && *g_busy != 0); }

void OnInterrupt(int signal) {
  if (!RequestsCount() || RunAbortRequested()) {
    // Not a phase that can abort, or asked a second time: end as the signal would.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return;
  }
  RequestRunAbort();
  g_untaken = 1;
  static const char kNote[] = "\nAbort requested (again to quit at once).\n";
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, kNote, sizeof kNote - 1);
}

void Install() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  // One handler at a time: a SIGTERM on top of a SIGINT is the second request, not a first.
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGINT);
  sigaddset(&sa.sa_mask, SIGTERM);
  sa.sa_flags = 0;  // no SA_RESTART: a wait in poll() or read() wakes up and sees the request
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool EnableTerminalSequences() { return true; }

int TerminalColumns() {
  struct winsize ws {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

std::optional<std::string> AskControllingTerminal(const std::string& prompt) {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  [[maybe_unused]] ssize_t w = ::write(fd, prompt.data(), prompt.size());
  std::string line;
  char c = 0;
  while (!RunAbortRequested()) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    line.push_back(c);
  }
  ::close(fd);
  // An abort request interrupts the question: whatever was typed is no answer.
  if (RunAbortRequested()) line.clear();
  return line;
}

void InstallInterruptHandlers(const volatile int32_t* busyFlag) {
  g_busy = busyFlag;
  g_wholeRun = 0;
  Install();
}

void InstallRunInterruptHandlers() {
  g_wholeRun = 1;
  Install();
}

bool TakeAbortRequest() {
  if (!g_untaken) return false;
  g_untaken = 0;
  return true;
}

bool InterruptPending() { return RunAbortRequested() && RequestsCount(); }

void ClearInterrupt() {
  ClearRunAbort();
  g_untaken = 0;
}

}  // namespace platform
