// The claim on a port's node: flock and UUCP lock file, who holds a refused port, and the
// device opens inside a claim.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/port_claim.h"
#include "platform/pty_pair.h"
#include "support/temp_dir.h"

using namespace platform;

namespace {

std::string PidText(long pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10ld\n", pid);
  return text;
}

// Another process that runs until the test ends it.
struct OtherProcess {
  OtherProcess() {
    if (pipe(wake) != 0) throw std::runtime_error("pipe");
    pid = fork();
    if (pid == 0) {
      char byte;
      close(wake[1]);
      (void)!read(wake[0], &byte, 1);
      _exit(0);
    }
    close(wake[0]);
  }
  void End() {
    if (pid <= 0) return;
    close(wake[1]);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~OtherProcess() { End(); }
  pid_t pid = -1;
  int wake[2] = {-1, -1};
};

// Whether another open of the node can take its flock now.
bool FlockFree(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

TEST(PortClaim, LockFileNames) {
  const struct {
    const char* node;
    const char* name;
  } rows[] = {
      {"/dev/ttyS0", "LCK..ttyS0"},      {"/dev/ttyUSB1", "LCK..ttyUSB1"},
      {"/dev/pts/4", "LCK..pts_4"},      {"/dev/usb/lp0", "LCK..usb_lp0"},
      {"/tmp/rig/port.fifo", "LCK..port.fifo"},
  };
  for (const auto& row : rows) EXPECT_EQ(UucpLockName(row.node), row.name) << row.node;
}

TEST(PortClaim, TtyClaimTakesFlockAndLockFileUntilReleased) {
  PtyPair pty;
  TempDir locks;
  const std::string lockFile = locks / UucpLockName(pty.slavePath);
  ClaimRefusal refusal;
  auto claim = PortClaim::Take(pty.slavePath, false, locks.path(), refusal);
  ASSERT_TRUE(claim) << refusal.err;
  EXPECT_TRUE(claim->IsTty());
  EXPECT_EQ(claim->LockFile(), lockFile);
  EXPECT_EQ(ReadFileBytes(lockFile), PidText(getpid()));
  struct stat st {};
  ASSERT_EQ(stat(lockFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_FALSE(FlockFree(pty.slavePath));

  // A second claim, even from this process, is refused and told who holds the port.
  ClaimRefusal second;
  EXPECT_FALSE(PortClaim::Take(pty.slavePath, false, locks.path(), second));
  EXPECT_EQ(second.err, EBUSY);
  EXPECT_EQ(second.holderPid, getpid());

  // Opens inside the claim do not refuse themselves, again and again.
  for (int round = 0; round < 3; ++round) {
    int err = 0;
    auto device = OpenClaimedDevice(pty.slavePath, *claim, err);
    ASSERT_TRUE(device) << err;
    size_t written = 0;
    ASSERT_TRUE(device->Write(reinterpret_cast<const uint8_t*>("ab"), 2, 1000, written, err));
    EXPECT_EQ(pty.ReadFromHost(500), "ab");
    ASSERT_TRUE(device->Close(err));
    EXPECT_FALSE(FlockFree(pty.slavePath)) << "the claim outlives the device's close";
  }

  claim.reset();
  EXPECT_FALSE(std::filesystem::exists(lockFile));
  EXPECT_TRUE(FlockFree(pty.slavePath));
}

TEST(PortClaim, HolderOfAFlockIsFoundWithoutALockFile) {
  PtyPair pty;
  TempDir locks;
  const int held = open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  ClaimRefusal refusal;
  EXPECT_FALSE(PortClaim::Take(pty.slavePath, false, locks.path(), refusal));
  EXPECT_EQ(refusal.err, EBUSY);
  EXPECT_EQ(refusal.holderPid, getpid());
  EXPECT_TRUE(std::filesystem::is_empty(locks.path()));
  close(held);
}

TEST(PortClaim, LockFilesOfOtherPrograms) {
  PtyPair pty;
  TempDir locks;
  const std::string lockFile = locks / UucpLockName(pty.slavePath);
  OtherProcess serialTool;
  const pid_t toolPid = serialTool.pid;

  // A running program's lock file keeps the port, though it holds no flock.
  WriteFileBytes(lockFile, PidText(toolPid));
  ClaimRefusal refusal;
  EXPECT_FALSE(PortClaim::Take(pty.slavePath, false, locks.path(), refusal));
  EXPECT_EQ(refusal.err, EBUSY);
  EXPECT_EQ(refusal.holderPid, toolPid);
  EXPECT_TRUE(FlockFree(pty.slavePath)) << "a refused claim leaves no flock behind";

  // Once it has ended, its lock is stale and replaced; so is a lock file naming nobody.
  serialTool.End();
  for (const std::string& stale : {PidText(toolPid), std::string("garbage\n")}) {
    WriteFileBytes(lockFile, stale);
    auto claim = PortClaim::Take(pty.slavePath, false, locks.path(), refusal);
    ASSERT_TRUE(claim) << refusal.err;
    EXPECT_EQ(ReadFileBytes(lockFile), PidText(getpid()));
  }
}

TEST(PortClaim, UnwritableLockFolderLeavesTheFlockToGuard) {
  PtyPair pty;
  TempDir locks;
  ClaimRefusal refusal;
  auto claim = PortClaim::Take(pty.slavePath, false, locks / "missing", refusal);
  ASSERT_TRUE(claim) << refusal.err;
  EXPECT_EQ(claim->LockFile(), "");
  EXPECT_FALSE(FlockFree(pty.slavePath));
}

TEST(PortClaim, WhatIsNotClaimed) {
  TempDir dir;
  const std::string fifo = dir / "port.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  WriteFileBytes(dir / "file", "x");
  ClaimRefusal refusal;
  // A FIFO is no tty: not claimed when only ttys are, and then without a lock file.
  EXPECT_FALSE(PortClaim::Take(fifo, true, dir.path(), refusal));
  EXPECT_EQ(refusal.err, 0);
  auto claim = PortClaim::Take(fifo, false, dir.path(), refusal);
  ASSERT_TRUE(claim);
  EXPECT_FALSE(claim->IsTty());
  EXPECT_EQ(claim->LockFile(), "");
  EXPECT_FALSE(PortClaim::Take(dir / "file", false, dir.path(), refusal));
  EXPECT_EQ(refusal.err, 0);
  EXPECT_FALSE(PortClaim::Take(dir / "missing", false, dir.path(), refusal));
  EXPECT_EQ(refusal.err, ENOENT);
}

TEST(PortClaim, NodeThatIsNoTtyIsUsedThroughTheClaim) {
  TempDir dir;
  const std::string fifo = dir / "port.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ClaimRefusal refusal;
  auto claim = PortClaim::Take(fifo, false, dir.path(), refusal);
  ASSERT_TRUE(claim);
  EXPECT_TRUE(claim->Covers(fifo));
  EXPECT_FALSE(claim->Covers(dir / "other"));
  int err = 0;
  auto device = OpenClaimedDevice(fifo, *claim, err);
  ASSERT_TRUE(device) << err;
  size_t written = 0;
  ASSERT_TRUE(device->Write(reinterpret_cast<const uint8_t*>("xyz"), 3, 1000, written, err));
  uint8_t buffer[8] = {};
  size_t got = 0;
  ASSERT_TRUE(device->Read(buffer, sizeof buffer, ReadWait{1000, 0, true}, got, err));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "xyz");
  ASSERT_TRUE(device->Close(err));
  EXPECT_FALSE(FlockFree(fifo));
}

}  // namespace

// Anything but a regular file at the lock path is another program's lock: the claim is refused
// at once, naming it, and the thing is left as it was. A FIFO there would block a plain open for
// ever, so the claim runs in a child that an alarm ends should it wait.
TEST(PortClaim, ForeignThingAtTheLockPathRefusesWithoutWaiting) {
  struct Row {
    const char* name;
    void (*make)(const std::string& path, const std::string& folder);
  } rows[] = {
      {"FIFO", [](const std::string& p, const std::string&) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
      {"link to a live lock",
       [](const std::string& p, const std::string& folder) {
         WriteFileBytes(folder + "/elsewhere", PidText(getppid()));
         ASSERT_EQ(symlink((folder + "/elsewhere").c_str(), p.c_str()), 0);
       }},
      {"dangling link", [](const std::string& p, const std::string&) { ASSERT_EQ(symlink("/nowhere", p.c_str()), 0); }},
      {"folder", [](const std::string& p, const std::string&) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }},
  };
  for (const Row& row : rows) {
    PtyPair pty;
    TempDir locks;
    const std::string lockFile = locks / UucpLockName(pty.slavePath);
    row.make(lockFile, locks.path());
    struct stat before {};
    ASSERT_EQ(lstat(lockFile.c_str(), &before), 0);

    const pid_t child = fork();
    if (child == 0) {
      alarm(60);
      ClaimRefusal refusal;
      auto claim = PortClaim::Take(pty.slavePath, false, locks.path(), refusal);
      if (claim) _exit(1);
      if (refusal.err != EBUSY || refusal.foreignLock != lockFile || refusal.holderPid != 0) _exit(2);
      _exit(FlockFree(pty.slavePath) ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << row.name << ": ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << row.name;
    struct stat after {};
    ASSERT_EQ(lstat(lockFile.c_str(), &after), 0) << row.name;
    EXPECT_EQ(after.st_ino, before.st_ino) << row.name;
  }
}
