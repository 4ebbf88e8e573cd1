#pragma once
// A claim on a port's device node that lasts one whole job, across every close and reopen of
// the device inside it (a speed switch, a recovery): flock(LOCK_EX) on a descriptor of its
// own, and for ttys a UUCP lock file, so that neither another instance nor a serial tool of
// this platform can slip in while the device itself is closed.
#include <memory>
#include <string>

#include "platform/port_device.h"

namespace platform {

// Where the serial tools of this platform keep their lock files.
inline constexpr char kUucpLockFolder[] = "/run/lock";
// The lock folder a run uses: $QUILLMOR_LOCK_FOLDER when set and absolute (for tests and
// private rigs), else kUucpLockFolder.
std::string UucpLockFolder();

// Why a claim was not had.
struct ClaimRefusal {
  int err = 0;          // EBUSY: another program holds the port; else why the node did not open
  long holderPid = 0;   // the holder, when known (its lock file, or its flock in /proc/locks)
  // Something other than a regular file at the lock path (a FIFO, a link, a folder): another
  // program's lock, never opened or waited on. Empty otherwise.
  std::string foreignLock;
};

class PortClaim {
 public:
  // Claims the node `path` names (links followed). ttysOnly: a node that is not a tty is not
  // claimed. Answers nullptr with refusal.err 0 when there is nothing to claim: a socket, a
  // file that is no device, a non-tty under ttysOnly. A lock folder that cannot be written is
  // no failure (the flock alone guards then); a lock file of a process that no longer runs is
  // removed; anything but a regular file at the lock path refuses the claim (EBUSY,
  // foreignLock). A pty gets its lock file too, named after its node below /dev ("LCK..pts_4").
  static std::unique_ptr<PortClaim> Take(const std::string& path, bool ttysOnly,
                                         const std::string& lockFolder, ClaimRefusal& refusal);
  // Removes the lock file (when it still names this process), then drops the flock.
  ~PortClaim();
  PortClaim(const PortClaim&) = delete;
  PortClaim& operator=(const PortClaim&) = delete;

  // True when `path` names the claimed node.
  bool Covers(const std::string& path) const;
  bool IsTty() const { return tty_; }
  // The lock file taken, empty when none could be written.
  const std::string& LockFile() const { return lockFile_; }
  // The claim's own descriptor, for the platform's device open.
  int Descriptor() const { return fd_; }

 private:
  PortClaim() = default;
  int fd_ = -1;
  bool tty_ = false;
  std::string lockFile_;
};

// The UUCP lock file name of a device node: "LCK..ttyS0"; below /dev the rest of the path with
// '/' as '_' ("LCK..pts_4"); elsewhere the last path element.
std::string UucpLockName(const std::string& node);

// FIFOs and sockets serve as ports only when they belong to this process's user or to root:
// another user's could lead this run where that user could not go. Devices pass (their modes
// guard them). `mode` and `owner` as stat(2) gives them for the target, links followed.
bool OwnerMayServeAsPort(unsigned mode, unsigned owner);

// Opens a claimed node for the job: a tty anew (TIOCEXCL, raw mode, no flock of its own, the
// claim holds it); any other node through the claim's descriptor, since a parallel printer
// node admits one open at a time. Fails as OpenDevice does.
std::unique_ptr<PortDevice> OpenClaimedDevice(const std::string& path, const PortClaim& claim,
                                              int& err);

}  // namespace platform
