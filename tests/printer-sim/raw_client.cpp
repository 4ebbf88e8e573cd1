#include "printer-sim/raw_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace simtest {
namespace {

// Only these rates map to termios constants; any other, such as 14400, throws invalid_argument.
speed_t SpeedConstant(uint32_t baud) {
  switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    default: throw std::invalid_argument("no such speed");
  }
}

}  // namespace

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes += char(value);
  return bytes;
}

RawClient RawClient::OpenPty(const std::string& path, uint32_t baud, bool xon) {
  // Non-blocking, so calls never hang and every wait goes through poll. O_NOCTTY keeps the slave
  // from becoming this process's controlling terminal.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  // cfmakeraw already set 8 data bits without parity; CSTOPB adds the second stop bit and CLOCAL
  // ignores the modem lines.
  tio.c_cflag |= CLOCAL | CREAD | CSTOPB;
  if (xon) tio.c_iflag |= IXON;
  ::cfsetispeed(&tio, SpeedConstant(baud));
  ::cfsetospeed(&tio, SpeedConstant(baud));
  ::tcsetattr(fd, TCSANOW, &tio);
  return RawClient(fd, false);
}

RawClient RawClient::ConnectTcp(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // The connect itself blocks; the socket turns non-blocking only after it succeeds.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return RawClient(fd, true);
}

// other is left with -1, so its destructor closes nothing.
RawClient::RawClient(RawClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), socket_(other.socket_), last_error_(other.last_error_) {}

RawClient& RawClient::operator=(RawClient&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    socket_ = other.socket_;
  }
  return *this;
}

RawClient::~RawClient() { Close(); }

void RawClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

long RawClient::WriteSome(const std::string& bytes, std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a write to a closed socket fail with EPIPE instead of raising SIGPIPE. A
    // pty has no such flag and uses write.
    ssize_t n = socket_ ? ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                        : ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      last_error_ = errno;
      // A hard error still reports the bytes already written, if any; otherwise -1. For example, a
      // pty that was hung up gives -1 with EIO.
      return done > 0 ? long(done) : -1;
    }
    // EAGAIN, EINTR or a zero write: wait for room until the deadline, then return the partial
    // count.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd pfd{fd_, POLLOUT, 0};
    ::poll(&pfd, 1, int(left.count()));
  }
  return long(done);
}

bool RawClient::Write(const std::string& bytes) {
  // True only if every byte went out within 10 seconds.
  return WriteSome(bytes, std::chrono::seconds(10)) == long(bytes.size());
}

std::string RawClient::Read(size_t count, std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  std::string got;
  while (got.size() < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd pfd{fd_, POLLIN, 0};
    // A timeout or interruption just loops back to the deadline check.
    if (::poll(&pfd, 1, int(left.count())) <= 0) continue;
    char buffer[4096];
    // Asks only for what is still missing, so never more than count bytes come back.
    ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - got.size()));
    if (n > 0) {
      got.append(buffer, size_t(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      last_error_ = n == 0 ? 0 : errno;
      break;
    }
  }
  return got;
}

std::string RawClient::ReadUntilQuiet(std::chrono::milliseconds quiet) {
  std::string got;
  for (;;) {
    // An empty result means nothing arrived for a whole quiet period.
    std::string more = Read(4096, quiet);
    if (more.empty()) return got;
    got += more;
  }
}

}  // namespace simtest
