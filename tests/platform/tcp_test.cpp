// TCP printer connections against a listener on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/port_device.h"

using namespace platform;

namespace {

// Already in network byte order, so it goes straight into sin_addr and is handed to ConnectTcp
// unchanged; the ParseIpv4 test reads results back through ntohl, so ParseIpv4 also produces this
// order.
const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = kLoopback;
    // sin_port is still zero, so bind takes any free port; getsockname below reads back which one
    // it was.
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // With a backlog, a client's connect completes before Accept is called, so Connect can run
    // first.
    EXPECT_EQ(listen(fd_, 4), 0);
    socklen_t length = sizeof(address);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  // Closing here frees the port when the Listener goes out of scope, which
  // RefusedAndUnspecifiedAddressesFail relies on to get a port nobody listens on.
  ~Listener() { Stop(); }
  void Stop() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  uint16_t port() const { return port_; }
  // Blocks until a queued connection is there; returns the peer descriptor, which the caller then
  // owns and closes, or -1.
  int Accept() const { return accept(fd_, nullptr, nullptr); }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Connects with a 2000 wait. On failure err is printed with the failed expectation and the null
// pointer comes back, so callers still ASSERT_TRUE on it.
std::unique_ptr<PortDevice> Connect(const Listener& listener) {
  int err = 0;
  auto device = ConnectTcp(kLoopback, listener.port(), 2000, err);
  EXPECT_TRUE(device) << err;
  return device;
}

}  // namespace

TEST(Tcp, ParseIpv4TakesOnlyDottedQuads) {
  struct Row {
    const char* text;
    bool ok;
    uint32_t hostOrder;
  };
  const Row rows[] = {
      {"127.0.0.1", true, 0x7f000001},     {"192.168.1.50", true, 0xc0a80132},
      {"255.255.255.255", true, 0xffffffff}, {"0.0.0.0", true, 0},
      {"", false, 0},                       {"1.2.3", false, 0},
      {"256.1.1.1", false, 0},              {"1.2.3.4.5", false, 0},
      {" 1.2.3.4", false, 0},               {"1.2.3.4 ", false, 0},
      {"1.2.3.4:9100", false, 0},           {"01.2.3.4", false, 0},
      {"0x7f.0.0.1", false, 0},             {"localhost", false, 0},
      {"::1", false, 0},
  };
  for (const auto& row : rows) {
    // Pre-filled so a parse that reports success without writing the address shows up as a wrong
    // value.
    uint32_t address = 0xdeadbeef;
    EXPECT_EQ(ParseIpv4(row.text, address), row.ok) << '"' << row.text << '"';
    if (row.ok) {
      EXPECT_EQ(ntohl(address), row.hostOrder) << row.text;
    }
  }
}

TEST(Tcp, BytesBothWaysThenPeerCloseIsAReset) {
  Listener listener;
  auto device = Connect(listener);
  ASSERT_TRUE(device);
  const int peer = listener.Accept();
  ASSERT_GE(peer, 0);

  int err = 0;
  size_t count = 0;
  const std::string query = "\x1b\x01query";
  ASSERT_TRUE(device->Write(reinterpret_cast<const uint8_t*>(query.data()), query.size(), 1000,
                            count, err));
  EXPECT_EQ(count, query.size());
  char buffer[64] = {};
  // The peer must receive exactly the bytes Write reported, in one piece.
  EXPECT_EQ(recv(peer, buffer, sizeof(buffer), 0), static_cast<ssize_t>(query.size()));
  EXPECT_EQ(std::string(buffer, query.size()), query);

  ASSERT_EQ(send(peer, "1.97", 4, 0), 4);
  uint8_t answer[64] = {};
  ASSERT_TRUE(device->Read(answer, sizeof(answer), ReadWait{2000, 0, true}, count, err));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), count), "1.97");

  // Nothing to read within the wait is no failure.
  ASSERT_TRUE(device->Read(answer, sizeof(answer), ReadWait{30, 0, true}, count, err));
  // An empty wait leaves count at 0 rather than the 4 from the previous read.
  EXPECT_EQ(count, 0u);

  close(peer);
  // The peer had read everything, so this is an orderly close; the device still reports it as a
  // failed Read with ECONNRESET, not as an empty success.
  EXPECT_FALSE(device->Read(answer, sizeof(answer), ReadWait{2000, 0, true}, count, err));
  EXPECT_EQ(err, ECONNRESET);

  // Writing to the closed connection fails (within a few tries, once the reset is back)
  // and this process lives on.
  bool failed = false;
  // The first write after the peer's close can still be taken into the send buffer, and only the
  // peer's reset makes later ones fail. So up to 50 tries, 10 ms apart.
  for (int i = 0; i < 50 && !failed; ++i) {
    failed = !device->Write(answer, 4, 200, count, err);
    if (!failed) usleep(10000);
  }
  EXPECT_TRUE(failed);
  // Which of the two comes back depends on whether the reset had already arrived when the write
  // was made.
  EXPECT_TRUE(err == EPIPE || err == ECONNRESET) << err;
}

TEST(Tcp, PeerThatStopsReadingTakesPartOfAWrite) {
  Listener listener;
  auto device = Connect(listener);
  ASSERT_TRUE(device);
  const int peer = listener.Accept();
  // 64 MiB is far more than the socket buffers hold while the peer reads nothing, so Write must
  // stop at its 100 wait. It still returns true, with a partial count in written.
  const std::vector<uint8_t> bytes(64 << 20, 0xaa);
  size_t written = 0;
  int err = 0;
  ASSERT_TRUE(device->Write(bytes.data(), bytes.size(), 100, written, err)) << err;
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, bytes.size());
  close(peer);
}

// Reads until the end of the stream or a reset; how many bytes came and how it ended.
std::pair<size_t, int> ReadToEnd(int peer) {
  std::vector<char> buffer(1 << 16);
  size_t total = 0;
  for (;;) {
    // Drains until recv returns 0 or fails; EINTR just retries.
    const ssize_t n = recv(peer, buffer.data(), buffer.size(), 0);
    if (n > 0) {
      total += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // 0 means an orderly end of stream; otherwise the errno, for example ECONNRESET.
    return {total, n == 0 ? 0 : errno};
  }
}

// A peer that stops reading: with a limit, about that much waits unsent and the rest of the
// write waits; a discarding close drops it (the peer gets only what it had taken and then a
// reset), a plain close still delivers every byte written.
TEST(Tcp, QueueLimitKeepsTheUnsentRestSmallAndADiscardingCloseDropsIt) {
  // Passed as ConnectTcp's last argument. A row limit of 0 means no limit, only the system
  // buffers.
  constexpr uint32_t kLimit = 20000;
  const struct {
    const char* name;
    uint32_t limit;
    bool discard;
  } rows[] = {{"LimitDiscard", kLimit, true}, {"LimitClose", kLimit, false}, {"SystemBuffers", 0, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Listener listener;
    int err = 0;
    auto device = ConnectTcp(kLoopback, listener.port(), 2000, err, row.limit);
    ASSERT_TRUE(device) << err;
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    const int small = 65536;
    // A small receive buffer on the peer keeps the part the peer swallows small, so the unsent
    // queue shows clearly.
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);

    const std::vector<uint8_t> bytes(16 << 20, 0x5a);
    size_t written = 0;
    ASSERT_TRUE(device->Write(bytes.data(), bytes.size(), 300, written, err)) << err;
    ASSERT_LT(written, bytes.size());
    uint32_t queued = 0;
    ASSERT_TRUE(device->OutputQueueBytes(queued, err)) << err;
    if (row.limit != 0) {
      EXPECT_GT(queued, 0u);
      // With the limit in force the unsent bytes stay between 1 and twice the limit, here at most
      // 40000.
      EXPECT_LE(queued, 2 * row.limit);
    } else {
      // Without a limit the system buffers hold more than 4 * 20000 = 80000 bytes.
      EXPECT_GT(queued, 4 * kLimit);  // what the limit is for
    }

    ASSERT_TRUE(row.discard ? device->CloseDiscarding(err) : device->Close(err)) << err;
    const auto [received, ending] = ReadToEnd(peer);
    close(peer);
    if (row.discard) {
      // A discarding close drops the queued bytes: the peer can get at most what left before, and
      // then a reset.
      EXPECT_LE(received, written - queued);
      EXPECT_EQ(ending, ECONNRESET);
    } else {
      // A plain close delivers every byte Write counted, then an orderly end (0).
      EXPECT_EQ(received, written);
      EXPECT_EQ(ending, 0);
    }
  }
}

TEST(Tcp, RefusedAndUnspecifiedAddressesFail) {
  uint16_t port = 0;
  {
    Listener listener;
    // The Listener is destroyed at the brace, so a connect to this port is refused.
    port = listener.port();
  }
  int err = 0;
  EXPECT_FALSE(ConnectTcp(kLoopback, port, 2000, err));
  EXPECT_EQ(err, ECONNREFUSED);
  // 0.0.0.0 would reach this very machine on Linux.
  EXPECT_FALSE(ConnectTcp(0, port, 2000, err));
  // The unspecified address is rejected up front with EADDRNOTAVAIL rather than being connected
  // to.
  EXPECT_EQ(err, EADDRNOTAVAIL);
}
