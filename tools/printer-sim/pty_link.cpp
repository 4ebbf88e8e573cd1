/*
 * Makes a pseudo-terminal for the simulated printer and serves it as a Link. The non-blocking
 * master carries the data, and the sim keeps its own slave fd open. An inotify watch on the slave
 * path turns the host's opens and closes into a count that HostPresent reports. An optional
 * symlink under the data folder points at the slave; it is removed on hang-up or destruction, but
 * only while it still points at this slave.
 */
#include "pty_link.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "line_linux.h"
#include "unique_fd.h"
#include "write_all.h"

namespace sim {
namespace {

// The message ends with strerror(errno), so errno must come from the failing call, or be set by
// hand as ReplaceLink does.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("printer-sim: " + what + ": " + std::strerror(errno));
}

void MakeFolders(const std::string& path) {
  // Searching starts at index 1 so an absolute path yields no empty prefix; for "/a/b/c" it makes
  // "/a", then "/a/b", then the whole path once find returns npos.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string prefix = path.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) Fail("cannot make folder " + prefix);
    if (slash == std::string::npos) break;
  }
}

// An old link of ours (or anybody's) is replaced; anything else at that path stays.
void ReplaceLink(const std::string& target, const std::string& link) {
  struct stat status {};
  // lstat looks at the link itself, so a dangling link is replaced too.
  if (::lstat(link.c_str(), &status) == 0) {
    if (!S_ISLNK(status.st_mode)) {
      errno = EEXIST;
      Fail(link + " exists and is no symlink");
    }
    ::unlink(link.c_str());
  }
  if (::symlink(target.c_str(), link.c_str()) != 0) Fail("cannot make the link " + link);
}

// The boot loader's line: raw, 19200 baud, 8 data bits, no parity, 2 stop bits.
void MakeRaw(int slave) {
  termios tio{};
  if (::tcgetattr(slave, &tio) != 0) Fail("cannot read the pty's settings");
  ::cfmakeraw(&tio);
  // cfmakeraw leaves 8 data bits and no parity; CSTOPB adds the second stop bit, CLOCAL ignores
  // the modem lines and CREAD turns on the receiver.
  tio.c_cflag |= CLOCAL | CREAD | CSTOPB;
  ::cfsetispeed(&tio, B19200);
  ::cfsetospeed(&tio, B19200);
  if (::tcsetattr(slave, TCSANOW, &tio) != 0) Fail("cannot set the pty's settings");
}

class PtyLink : public Link {
 public:
  PtyLink(UniqueFd master, UniqueFd slave, UniqueFd notify, std::string link_path, std::string slave_path)
      : master_(std::move(master)),
        slave_(std::move(slave)),
        notify_(std::move(notify)),
        link_path_(std::move(link_path)),
        slave_path_(std::move(slave_path)) {}

  ~PtyLink() override { RemoveLink(); }

  int DataFd() const override { return master_.Get(); }
  int ControlFd() const override { return notify_.Get(); }

  Change OnControlReady() override {
    Change change;
    // Aligned so the records can be read in place as inotify_event.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      // The watch is non-blocking, so the loop drains all queued events and ends when read returns
      // nothing.
      ssize_t n = ::read(notify_.Get(), buffer, sizeof buffer);
      if (n <= 0) break;
      for (char* at = buffer; at < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        if (event->mask & IN_OPEN) ++change.opened;
        if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) ++change.closed;
        // Each record is the header followed by len bytes of name.
        at += sizeof(inotify_event) + event->len;
      }
    }
    // Opens minus closes, floored at zero. The sim's own slave fd was opened before the watch
    // existed, so it is not counted.
    open_count_ += change.opened - change.closed;
    if (open_count_ < 0) open_count_ = 0;
    return change;
  }

  ReadResult Read(char* buffer, size_t max) override {
    if (!master_.Valid()) return {ReadStatus::kClosed, 0};
    ssize_t n = ::read(master_.Get(), buffer, max);
    if (n > 0) return {ReadStatus::kData, size_t(n)};
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return {ReadStatus::kNothing, 0};
    // EIO: no slave open at all, which cannot happen while we hold ours.
    return {ReadStatus::kNothing, 0};
  }

  bool Write(std::string_view bytes, const std::atomic<bool>& stop) override {
    return master_.Valid() && WriteAll(master_.Get(), bytes, stop, false);
  }

  std::optional<LineSettings> Line() const override {
    if (!master_.Valid()) return std::nullopt;
    return ReadLineSettings(master_.Get());
  }

  bool HostPresent() const override { return open_count_ > 0; }

  // Closing the master hangs the slave up: the host's reads and writes fail with EIO. The
  // pty is gone for good.
  bool Writable() const override { return WritableNow(master_.Get()); }

  void HangUp() override {
    notify_.Reset();
    master_.Reset();
    slave_.Reset();
    open_count_ = 0;
    RemoveLink();
  }

 private:
  // Unlinks only a link that still points at this slave, so a link someone has since replaced is
  // left alone; clearing link_path_ makes later calls do nothing.
  void RemoveLink() {
    if (link_path_.empty()) return;
    char target[4096];
    ssize_t n = ::readlink(link_path_.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, size_t(n)) == slave_path_) ::unlink(link_path_.c_str());
    link_path_.clear();
  }

  UniqueFd master_;
  UniqueFd slave_;  // our own, so that the host may close and reopen the slave freely
  UniqueFd notify_;
  std::string link_path_;
  std::string slave_path_;
  int open_count_ = 0;
};

}  // namespace

std::unique_ptr<Link> MakePtyLink(const std::string& data_folder, int com_number,
                                  std::string* slave_path, std::string* link_path) {
  int master_fd = -1;
  int slave_fd = -1;
  char name[256] = {};
  if (::openpty(&master_fd, &slave_fd, name, nullptr, nullptr) != 0) Fail("cannot open a pty");
  UniqueFd master(master_fd);
  UniqueFd slave(slave_fd);
  ::fcntl(master.Get(), F_SETFD, FD_CLOEXEC);
  ::fcntl(slave.Get(), F_SETFD, FD_CLOEXEC);
  // Non-blocking, so Read returns kNothing on EAGAIN instead of waiting.
  if (::fcntl(master.Get(), F_SETFL, ::fcntl(master.Get(), F_GETFL) | O_NONBLOCK) != 0) {
    Fail("cannot make the pty master non-blocking");
  }
  MakeRaw(slave.Get());

  UniqueFd notify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!notify.Valid()) Fail("cannot watch the pty");
  // name is the slave path that openpty filled in; the watch reports every open and close of it,
  // whichever process makes it.
  if (::inotify_add_watch(notify.Get(), name, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    Fail(std::string("cannot watch ") + name);
  }

  std::string link;
  if (!data_folder.empty() && com_number > 0) {
    std::string folder = data_folder + "/Quillmor/dosdevices";
    MakeFolders(folder);
    link = folder + "/com" + std::to_string(com_number);
    ReplaceLink(name, link);
  }
  *slave_path = name;
  *link_path = link;
  return std::make_unique<PtyLink>(std::move(master), std::move(slave), std::move(notify), link, name);
}

}  // namespace sim
