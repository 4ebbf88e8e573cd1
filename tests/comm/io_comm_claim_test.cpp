// The port held for a whole job, and one diagnostic line for every failure of a port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "comm/comm_rig.h"
#include "comm/port_diagnostics.h"
#include "comm/pty_pair.h"
#include "comm/tcp_peer.h"
#include "common/diagnostics.h"
#include "platform/port_claim.h"

namespace {

constexpr char16_t kSetup[] = u"baud=19200 parity=N data=8 stop=2";

struct CollectedLines {
  std::vector<std::string> lines;
  ScopedDiagnosticSink sink{[this](const std::string& line) { lines.push_back(line); }};
};

// Whether another program following the flock convention could take the node now.
bool FlockFree(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

TEST(IOCommClaim, HeldAcrossTheClosesOfOneJobAndReleasedAfter) {
  CommRig rig;
  PtyPair com3;
  rig.Pin("com3", com3.slavePath());
  const std::string slave = com3.slavePath();
  const std::string lockFile = rig.port.LockFolder + "/" + platform::UucpLockName(slave);

  // Outside a job the close lets the port go at once.
  ASSERT_NE(rig.port.Open(u"COM3", kSetup, false), 0);
  EXPECT_TRUE(std::filesystem::exists(lockFile));
  rig.port.Close();
  EXPECT_TRUE(FlockFree(slave));
  EXPECT_FALSE(std::filesystem::exists(lockFile));

  {
    PortClaimHold job(rig.port);
    ASSERT_NE(rig.port.Open(u"COM3", kSetup, false), 0);
    rig.port.Close();
    EXPECT_FALSE(FlockFree(slave));
    EXPECT_TRUE(std::filesystem::exists(lockFile));

    // Another instance in the gap is refused at once and told who holds the port.
    SettingsStore otherSettings;
    IOComm other;
    other.SetSettings(&otherSettings);
    other.LockFolder = rig.port.LockFolder;
    CollectedLines collected;
    EXPECT_EQ(other.Open(u"COM3", kSetup, false), 0);
    EXPECT_EQ(other.GetLastError(), u"IOComm::Open() failed, GetLastError() returned: 16");
    EXPECT_EQ(collected.lines, std::vector<std::string>{"COM3 (" + slave +
                                                        "): the port is in use by process " +
                                                        std::to_string(getpid())});

    // The job's own reopens are not refused.
    for (int reopen = 0; reopen < 2; ++reopen) {
      ASSERT_NE(rig.port.Open(), 0) << Narrow(rig.port.GetLastError());
      ASSERT_EQ(rig.port.OutputText(u"go"), 1);
      EXPECT_EQ(com3.Receive(2), "go");
      rig.port.Close();
    }
  }
  EXPECT_TRUE(FlockFree(slave));
  EXPECT_FALSE(std::filesystem::exists(lockFile));
}

TEST(IOCommClaim, NestedJobsKeepTheClaimUntilTheOutermostEnds) {
  CommRig rig;
  PtyPair com3;
  rig.Pin("com3", com3.slavePath());
  {
    PortClaimHold download(rig.port);
    {
      PortClaimHold query(rig.port);
      ASSERT_NE(rig.port.Open(u"COM3", kSetup, false), 0);
      rig.port.Close();
    }
    EXPECT_FALSE(FlockFree(com3.slavePath()));
  }
  EXPECT_TRUE(FlockFree(com3.slavePath()));
}

TEST(IOCommClaim, PortHeldByAnotherProgramIsRefused) {
  CommRig rig;
  PtyPair com3;
  rig.Pin("com3", com3.slavePath());
  const int held = open(com3.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  CollectedLines collected;
  EXPECT_EQ(rig.port.Open(u"COM3", kSetup, false), 0);
  EXPECT_EQ(rig.port.ErrorFlag, 1u);
  EXPECT_EQ(collected.lines, std::vector<std::string>{"COM3 (" + com3.slavePath() +
                                                      "): the port is in use by process " +
                                                      std::to_string(getpid())});
  close(held);
  EXPECT_NE(rig.port.Open(u"COM3", kSetup, false), 0);
}

TEST(IOCommDiagnostics, EveryFailedOpenIsToldOnceWithItsDeviceReasonAndHint) {
  CommRig rig;
  const std::string folder = rig.programData.DosDevices();
  WriteFileBytes(folder + "/plainfile", "not a device");
  rig.Pin("com4", folder + "/plainfile");
  rig.Pin("com5", folder + "/gone");
  LoopbackPeer refusing;
  refusing.CloseListener();
  const std::string refusingEndpoint = Narrow(refusing.Endpoint());
  const struct {
    Text name;
    std::string line;
  } rows[] = {
      {u"COM9", "COM9: no such port; see --list-ports"},
      {u"COM4", "COM4 (" + folder +
                    "/plainfile): cannot open: Invalid argument; the name leads to a file, not a device"},
      {u"COM5:", "COM5 (" + folder + "/gone): cannot open: No such file or directory; see --list-ports"},
      {u"/dev/ttyNOPE", "/dev/ttyNOPE: cannot open: No such file or directory; see --list-ports"},
      {u"USB001", "USB001: no USB printer found for this port; see --list-ports"},
      {u"IP_printer.lan", "IP_printer.lan: no such port; see --list-ports"},
      {u"10.0.0.300:9100",
       "10.0.0.300:9100: cannot connect: Invalid argument; the address must be a dotted IPv4 address"},
      {u"127.0.0.1:99999",
       "127.0.0.1:99999: cannot connect: Invalid argument; the port number must be 0 to 65535"},
      {FromUtf8(refusingEndpoint), refusingEndpoint + ": cannot connect: Connection refused"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(Narrow(row.name));
    CollectedLines collected;
    PortClaimHold job(rig.port);
    EXPECT_EQ(rig.port.Open(row.name, kSetup, false), 0);
    // The reopens of a recovery meet the same failure; it is told once per job.
    EXPECT_EQ(rig.port.Open(), 0);
    EXPECT_EQ(rig.port.Open(), 0);
    EXPECT_EQ(collected.lines, std::vector<std::string>{row.line});
  }
  EXPECT_TRUE(rig.ui.messages.empty());
}

TEST(IOCommDiagnostics, NextJobTellsTheSameFailureAgain) {
  CommRig rig;
  CollectedLines collected;
  for (int job = 0; job < 2; ++job) {
    PortClaimHold hold(rig.port);
    EXPECT_EQ(rig.port.Open(u"COM9", kSetup, false), 0);
    EXPECT_EQ(rig.port.Open(), 0);
  }
  EXPECT_EQ(collected.lines, std::vector<std::string>(2, "COM9: no such port; see --list-ports"));
}

TEST(IOCommDiagnostics, RefusedLineSettingsEndTheOpenWithALine) {
  CommRig rig;
  rig.Pin("com5", "/dev/fake-tty");
  rig.UseFakeDevices()->applyError = EINVAL;
  CollectedLines collected;
  EXPECT_EQ(rig.port.Open(u"COM5", kSetup, false), 0);
  EXPECT_EQ(collected.lines, std::vector<std::string>{
                                 "COM5 (/dev/fake-tty): the line settings were refused: Invalid argument"});
  EXPECT_EQ(rig.ui.messages,
            std::vector<Text>{u"SetCommConfig(IOHandle, ....) failed, GetLastError() returned: 22"});
}

TEST(IOCommDiagnostics, HintsFollowTheErrorAndTheDeviceFamily) {
  // The node's owner unknown (it could not be examined): the family's usual group.
  const struct {
    int err;
    const char* device;
    const char* hint;
  } rows[] = {
      {EACCES, "/dev/ttyS0", "add the user to the group dialout"},
      {EACCES, "/dev/ttyUSB0", "add the user to the group dialout"},
      {EACCES, "/dev/usb/lp0", "add the user to the group lp"},
      {EACCES, "/dev/lp0", "add the user to the group lp"},
      {EACCES, "/dev/parport0", "add the user to the group lp"},
      {EACCES, "/dev/pts/3", ""},
      {ENOENT, "/dev/ttyS9", "see --list-ports"},
      {ENXIO, "/dev/ttyS3", "see --list-ports"},
      {EBUSY, "/dev/ttyS0", "another program holds the port"},
      {EIO, "/dev/ttyS0", ""},
  };
  for (const auto& row : rows)
    EXPECT_EQ(portdiag::OpenHint(row.err, row.device, std::nullopt), row.hint) << row.device << " " << row.err;
  EXPECT_EQ(portdiag::InUse("COM7", "/dev/ttyS0", 0),
            "COM7 (/dev/ttyS0): cannot open: Device or resource busy; another program holds the port");
}

// A refused node says what would open it: the group that grants it, else only root or the
// owner (root:root 0600 must not send the user to a group that grants nothing).
TEST(IOCommDiagnostics, PermissionHintsFollowTheNodesGroup) {
  using platform::DeviceOwner;
  const struct {
    DeviceOwner owner;
    const char* hint;
  } rows[] = {
      {{"root", true, "dialout", false, true, false}, "add the user to the group dialout"},
      {{"root", true, "plugdev", false, true, false}, "add the user to the group plugdev"},
      {{"root", true, "root", true, false, false}, "only root can open it"},
      {{"root", true, "root", true, true, false}, "only root can open it"},
      {{"root", true, "dialout", false, false, false}, "only root can open it"},
      {{"ana", false, "tty", false, false, false}, "only ana can open it"},
      {{"root", true, "dialout", false, true, true}, ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(portdiag::OpenHint(EACCES, "/dev/ttyS0", row.owner), row.hint) << row.owner.group;
  }
  EXPECT_EQ(portdiag::OpenHint(ENOENT, "/dev/ttyS0", rows[0].owner), "see --list-ports");
}

TEST(IOCommDiagnostics, AccessDeniedNamesTheSystemsReason) {
  if (geteuid() != 0) GTEST_SKIP() << "dropping to another user needs root";
  CommRig rig;
  PtyPair com3;
  rig.Pin("com3", com3.slavePath());
  for (const std::string& folder : {rig.programData.path(), rig.programData.path() + "/Quillmor",
                                    rig.programData.DosDevices()})
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  ASSERT_EQ(chmod(com3.slavePath().c_str(), 0600), 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    std::string seen;
    {
      ScopedDiagnosticSink sink([&seen](const std::string& line) { seen += line + "\n"; });
      SettingsStore settings;
      IOComm other;
      other.SetSettings(&settings);
      other.LockFolder = rig.port.LockFolder;
      other.Open(u"COM3", kSetup, false);
    }
    (void)!write(pipeFds[1], seen.data(), seen.size());
    _exit(0);
  }
  close(pipeFds[1]);
  std::string seen;
  char buffer[512];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The node is root's, mode 0600: its group grants nothing.
  EXPECT_EQ(seen, "COM3 (" + com3.slavePath() + "): cannot open: Permission denied; only root can open it\n");
}

}  // namespace
