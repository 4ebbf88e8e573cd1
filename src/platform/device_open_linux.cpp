#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/port_claim.h"
#include "platform/port_io_linux.h"

namespace platform {
namespace portio {
namespace {

class FdPortDevice final : public PortDevice {
 public:
  FdPortDevice(UniqueFd fd, FdTraits traits) : fd_(std::move(fd)), traits_(traits) {}
  ~FdPortDevice() override {
    int ignored = 0;
    Close(ignored);
  }

  bool Read(uint8_t* buffer, size_t size, const ReadWait& wait, size_t& got,
            int& err) override {
    got = 0;
    if (!Open(err)) return false;
    return ReadWithWait(fd_.Get(), traits_, buffer, size, wait, got, err);
  }

  bool Write(const uint8_t* bytes, size_t size, uint32_t timeoutMs, size_t& written,
             int& err) override {
    written = 0;
    if (!Open(err)) return false;
    return WriteWithWait(fd_.Get(), traits_, bytes, size, timeoutMs, written, err);
  }

  bool ApplySerialLine(const SerialLine& line, int& err) override {
    if (!Open(err) || !IsTty(err)) return false;
    return ApplySerialLineToTty(fd_.Get(), line, err);
  }

  bool OutputQueueBytes(uint32_t& bytes, int& err) override {
    bytes = 0;
    if (!Open(err)) return false;
    int queued = 0;
    if (ioctl(fd_.Get(), TIOCOUTQ, &queued) != 0) {
      err = errno;
      return false;
    }
    bytes = queued > 0 ? static_cast<uint32_t>(queued) : 0;
    return true;
  }

  bool PendingFailure(int& failure, int& err) override {
    failure = 0;
    return Open(err) && ReadPendingFailure(fd_.Get(), traits_, failure, err);
  }

  bool ModemStatus(uint32_t& bits, int& err) override {
    bits = 0;
    if (!Open(err) || !IsTty(err)) return false;
    return ReadModemStatus(fd_.Get(), bits, err);
  }

  bool Close(int& err) override {
    if (!fd_.Valid()) return true;
    if (traits_.exclusive) ioctl(fd_.Get(), TIOCNXCL);
    if (traits_.socket) shutdown(fd_.Get(), SHUT_RDWR);
    const int closeErr = fd_.Reset();
    if (closeErr != 0 && closeErr != EINTR) {
      err = closeErr;
      return false;
    }
    return true;
  }

 private:
  bool Open(int& err) const {
    if (fd_.Valid()) return true;
    err = EBADF;
    return false;
  }
  bool IsTty(int& err) const {
    if (traits_.tty) return true;
    err = ENOTTY;
    return false;
  }

  UniqueFd fd_;
  FdTraits traits_;
};

bool ConnectUnixSocket(const std::string& path, UniqueFd& fd, int& err) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    err = ENAMETOOLONG;
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  fd = UniqueFd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) {
    err = errno;
    return false;
  }
  if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // A local stream connect either completes at once or finds the backlog full.
    err = errno == EAGAIN ? EBUSY : errno;
    return false;
  }
  return true;
}

// Another program holds the port: the lock says so, and so does an open refused under
// TIOCEXCL.
bool TakeExclusive(int fd, bool tty, int& err) {
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    err = errno == EWOULDBLOCK ? EBUSY : errno;
    return false;
  }
  if (tty && ioctl(fd, TIOCEXCL) != 0) {
    err = errno;
    return false;
  }
  return true;
}

// A tty is raw for the job; an exclusive one drops TIOCEXCL again when that fails.
std::unique_ptr<PortDevice> FinishOpen(UniqueFd fd, FdTraits traits, int& err) {
  if (traits.tty && !MakeTtyRaw(fd.Get(), err)) {
    if (traits.exclusive) ioctl(fd.Get(), TIOCNXCL);
    return nullptr;
  }
  return MakeFdPortDevice(std::move(fd), traits);
}

}  // namespace

std::unique_ptr<PortDevice> MakeFdPortDevice(UniqueFd fd, FdTraits traits) {
  return std::make_unique<FdPortDevice>(std::move(fd), traits);
}

}  // namespace portio

bool OwnerMayServeAsPort(unsigned mode, unsigned owner) {
  if (!S_ISFIFO(mode) && !S_ISSOCK(mode)) return true;
  return owner == 0 || owner == geteuid();
}

std::unique_ptr<PortDevice> OpenDevice(const std::string& path, Sharing sharing, int& err) {
  using namespace portio;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    err = errno;
    return nullptr;
  }
  if (!OwnerMayServeAsPort(st.st_mode, st.st_uid)) {
    err = EPERM;
    return nullptr;
  }
  if (S_ISSOCK(st.st_mode)) {
    UniqueFd fd;
    if (!ConnectUnixSocket(path, fd, err)) return nullptr;
    return MakeFdPortDevice(std::move(fd), FdTraits{.socket = true});
  }
  // Printer commands must never land in a file.
  if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode)) {
    err = EINVAL;
    return nullptr;
  }

  // O_RDWR on a FIFO keeps a reader of our own, so a write never meets a pipe without one.
  UniqueFd fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) {
    err = errno;
    return nullptr;
  }
  // The path may have changed between the two looks.
  if (fstat(fd.Get(), &st) != 0) {
    err = errno;
    return nullptr;
  }
  if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode)) {
    err = EINVAL;
    return nullptr;
  }
  if (!OwnerMayServeAsPort(st.st_mode, st.st_uid)) {
    err = EPERM;
    return nullptr;
  }

  FdTraits traits;
  termios probe{};
  traits.tty = S_ISCHR(st.st_mode) && tcgetattr(fd.Get(), &probe) == 0;
  if (sharing == Sharing::Exclusive) {
    if (!TakeExclusive(fd.Get(), traits.tty, err)) return nullptr;
    traits.exclusive = traits.tty;
  }
  return FinishOpen(std::move(fd), traits, err);
}

std::unique_ptr<PortDevice> OpenClaimedDevice(const std::string& path, const PortClaim& claim,
                                              int& err) {
  using namespace portio;
  if (!claim.IsTty()) {
    UniqueFd fd(fcntl(claim.Descriptor(), F_DUPFD_CLOEXEC, 0));
    if (!fd.Valid()) {
      err = errno;
      return nullptr;
    }
    return MakeFdPortDevice(std::move(fd), FdTraits{});
  }
  // A fresh open, so that a tty that went away is noticed; the claim's flock covers it, and
  // TIOCEXCL keeps other users' opens out while the device is open.
  UniqueFd fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) {
    err = errno;
    return nullptr;
  }
  termios probe{};
  if (tcgetattr(fd.Get(), &probe) != 0) {
    err = errno;  // the path no longer leads to the tty claimed
    return nullptr;
  }
  if (ioctl(fd.Get(), TIOCEXCL) != 0) {
    err = errno;
    return nullptr;
  }
  return FinishOpen(std::move(fd), FdTraits{.tty = true, .exclusive = true}, err);
}

}  // namespace platform
