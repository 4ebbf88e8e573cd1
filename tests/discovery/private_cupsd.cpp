/*
 * Runs a private cupsd for one test. The constructor writes its config files and a stub socket
 * backend into a temporary folder. It then spawns the scheduler in the foreground with the preload
 * variables removed from its environment, and polls its unix socket until it accepts a connection.
 * Only then is CUPS_SERVER pointed at the socket through server_. The destructor resets server_
 * before Stop sends SIGTERM and reaps the child.
 */
#include "discovery/private_cupsd.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

// Reports whether anything accepts a connection at the path. A path longer than sun_path is cut,
// leaving room for the terminator.
bool Answers(const std::string& socketPath) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return connected;
}

}  // namespace

PrivateCupsd::PrivateCupsd(const std::vector<Queue>& queues) {
  const std::string root = dir_.path();
  socket_ = root + "/cups.sock";
  chmod(root.c_str(), 0755);
  // The scheduler accepts a device URI only when a backend of its scheme exists.
  WriteFileBytes(root + "/bin/backend/socket", "#!/bin/sh\nexit 0\n");
  chmod((root + "/bin/backend/socket").c_str(), 0755);
  for (const char* sub : {"/spool", "/cache", "/state", "/log"}) {
    WriteFileBytes(root + sub + "/.keep", "");
  }
  WriteFileBytes(root + "/cups-files.conf",
                 "ServerRoot " + root + "\nRequestRoot " + root + "/spool\nCacheDir " + root +
                     "/cache\nStateDir " + root + "/state\nServerBin " + root +
                     "/bin\nTempDir " + root + "/spool\nAccessLog " + root +
                     "/log/access_log\nErrorLog " + root + "/log/error_log\nPageLog " + root +
                     "/log/page_log\nSandboxing Relaxed\nFileDevice No\n");
  WriteFileBytes(root + "/cupsd.conf", "Listen " + socket_ +
                                           "\nBrowsing No\nWebInterface No\nLogLevel warn\n"
                                           "<Location />\nOrder allow,deny\nAllow all\n"
                                           "</Location>\n");
  std::string printers;
  // Each queue becomes an idle, accepting printer block, in the order given.
  for (const Queue& queue : queues) {
    printers += "<Printer " + queue.name + ">\nDeviceURI " + queue.deviceUri +
                "\nState Idle\nAccepting Yes\n</Printer>\n";
  }
  WriteFileBytes(root + "/printers.conf", printers);

  const std::string cupsdConf = root + "/cupsd.conf";
  const std::string filesConf = root + "/cups-files.conf";
  // -f keeps cupsd in the foreground, so pid_ is the scheduler itself and Stop can signal and reap
  // it. -c and -s point it at the two files written above.
  const char* argv[] = {"cupsd", "-f", "-c", cupsdConf.c_str(), "-s", filesConf.c_str(), nullptr};
  // The scheduler sees the real machine, not the test's emulated devices.
  std::vector<char*> env;
  // Variables beginning with LD_PRELOAD= or UMOCKDEV_ are left out. The vector holds pointers into
  // environ and is only used for this spawn.
  for (char** var = environ; *var; ++var) {
    if (std::strncmp(*var, "LD_PRELOAD=", 11) != 0 && std::strncmp(*var, "UMOCKDEV_", 9) != 0)
      env.push_back(*var);
  }
  env.push_back(nullptr);
  if (posix_spawn(&pid_, "/usr/sbin/cupsd", nullptr, nullptr, const_cast<char**>(argv),
                  env.data()) != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start /usr/sbin/cupsd");
  }
  // Polls every 10 ms. A child that has exited ends the wait at once, naming its error log. After
  // 1000 failed tries, about ten seconds, the child is stopped and the constructor throws.
  for (int tries = 0; !Answers(socket_); ++tries) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid has already reaped the child, so pid_ is cleared rather than handed to Stop.
      pid_ = -1;
      throw std::runtime_error("cupsd stopped at start; see " + root + "/log/error_log");
    }
    if (tries == 1000) {
      Stop();
      throw std::runtime_error("cupsd does not answer on " + socket_);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Set only once the socket answers, so no client is pointed at a scheduler that is not yet
  // listening.
  server_.emplace("CUPS_SERVER", socket_);
}

PrivateCupsd::~PrivateCupsd() {
  server_.reset();
  Stop();
}

void PrivateCupsd::Stop() {
  // pid_ is -1 when the child never started or was already reaped, so a second call does nothing.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}
