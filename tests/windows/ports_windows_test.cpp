// Port names, device opens and TCP through Winsock on Windows.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/dos_devices.h"
#include "platform/port_device.h"
#include "support/temp_dir.h"

namespace {

TEST(WindowsPorts, NamesMapOntoTheDeviceNamespace) {
  struct Row {
    std::u16string name;
    std::string path;  // empty: not found
  } rows[] = {
      {u"COM7", "\\\\.\\COM7"},        {u"\\\\.\\COM12", "\\\\.\\COM12"}, {u"LPT1:", "\\\\.\\LPT1"},
      {u"PRN", "\\\\.\\PRN"},          {u"MYDRIVER:", "\\\\.\\MYDRIVER"}, {u"Z:\\dir\\file", "Z:\\dir\\file"},
      {u"\\\\?\\usb#vid_3a7f", "\\\\?\\usb#vid_3a7f"},                     {u"a/b", ""},
      {u"..", ""},                      {u"", ""},                          {u":", ""},
  };
  for (const auto& row : rows) {
    std::string path;
    int err = 0;
    const bool found = platform::ResolveDosDevice(row.name, path, err);
    // The name is narrowed one char at a time for the failure message only, which is exact for
    // these ASCII names.
    EXPECT_EQ(found, !row.path.empty()) << std::string(row.name.begin(), row.name.end());
    if (found) EXPECT_EQ(path, row.path);
    else EXPECT_EQ(err, ENOENT);
  }
}

// A regular file and a folder must both be refused with EINVAL instead of being opened as devices,
// and the file's bytes must stay unchanged. A COM name with no device behind it fails with ENOENT
// instead.
TEST(WindowsPorts, FilesAndFoldersAreNoPorts) {
  TempDir dir;
  WriteFileBytes(dir / "notes.txt", "keep me");
  for (const std::string& path : {dir / "notes.txt", dir.path()}) {
    int err = 0;
    EXPECT_EQ(platform::OpenDevice(path, platform::Sharing::Exclusive, err), nullptr) << path;
    EXPECT_EQ(err, EINVAL) << path;
  }
  EXPECT_EQ(ReadFileBytes(dir / "notes.txt"), "keep me");
  int err = 0;
  EXPECT_EQ(platform::OpenDevice("\\\\.\\COM250", platform::Sharing::Exclusive, err), nullptr);
  EXPECT_EQ(err, ENOENT);
}

// A listener on 127.0.0.1, port 0.
class Listener {
 public:
  // Binding port 0 lets the system choose a free loopback port. getsockname reads the chosen port
  // back, and port_ keeps it in host order. A backlog of 1 is enough for the single connection
  // each test makes.
  Listener() {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(socket_, 1);
    int length = sizeof address;
    getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() {
    if (peer_ != INVALID_SOCKET) closesocket(peer_);
    closesocket(socket_);
  }
  uint16_t port() const { return port_; }
  // The accepted socket is kept in peer_ so that ClosePeer or the destructor closes it; one peer
  // is held at a time.
  SOCKET Accept() { return peer_ = accept(socket_, nullptr, nullptr); }
  // Closing the peer is how a test makes the device under test see the connection end.
  void ClosePeer() {
    closesocket(peer_);
    peer_ = INVALID_SOCKET;
  }
  void CloseListener() {
    closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  SOCKET peer_ = INVALID_SOCKET;
  uint16_t port_ = 0;
};

// The address is parsed through the code under test, so it is in whatever form ConnectTcp expects.
// A parse failure is recorded as a test failure and returns 0.
uint32_t Loopback() {
  uint32_t address = 0;
  EXPECT_TRUE(platform::ParseIpv4("127.0.0.1", address));
  return address;
}

// The device writes the three-byte boot-loader revision query, and the peer must receive it byte
// for byte. Three reads follow: a 50 ms wait with nothing sent succeeds with 0 bytes; after the
// peer sends "2.05\r" the read returns exactly that; once the peer closes, the read fails with
// ECONNRESET and PendingFailure reports the same code.
TEST(WindowsTcp, BytesBothWaysThenTheCloseReadsAsAReset) {
  Listener listener;
  int err = 0;
  auto device = platform::ConnectTcp(Loopback(), listener.port(), 5000, err);
  ASSERT_NE(device, nullptr) << err;
  const SOCKET peer = listener.Accept();
  ASSERT_NE(peer, INVALID_SOCKET);

  const uint8_t query[] = {0x00, 0x02, 0x42};
  size_t written = 0;
  ASSERT_TRUE(device->Write(query, sizeof query, 10000, written, err)) << err;
  EXPECT_EQ(written, sizeof query);
  char received[3] = {};
  int total = 0;
  // recv may return fewer bytes than asked for, so the loop runs until all three have arrived. A
  // return of 0 or an error fails the test.
  while (total < 3) {
    const int n = recv(peer, received + total, 3 - total, 0);
    ASSERT_GT(n, 0);
    total += n;
  }
  EXPECT_EQ(std::string(received, 3), std::string("\x00\x02\x42", 3));

  // Nothing there: the wait runs out with nothing, which is no failure.
  uint8_t buffer[16] = {};
  // got starts at 99 so the check below proves the read really set it to 0.
  size_t got = 99;
  ASSERT_TRUE(device->Read(buffer, sizeof buffer, platform::ReadWait{50, 0, false}, got, err));
  EXPECT_EQ(got, 0u);

  send(peer, "2.05\r", 5, 0);
  ASSERT_TRUE(device->Read(buffer, sizeof buffer, platform::ReadWait{5000, 0, true}, got, err)) << err;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "2.05\r");
  // failure starts at -1 so the zero check proves PendingFailure wrote it.
  int failure = -1;
  ASSERT_TRUE(device->PendingFailure(failure, err));
  EXPECT_EQ(failure, 0);

  listener.ClosePeer();
  EXPECT_FALSE(device->Read(buffer, sizeof buffer, platform::ReadWait{5000, 0, true}, got, err));
  EXPECT_EQ(err, ECONNRESET);
  ASSERT_TRUE(device->PendingFailure(failure, err));
  EXPECT_EQ(failure, ECONNRESET);
  EXPECT_TRUE(device->Close(err));
}

TEST(WindowsTcp, RefusedAndUnspecifiedAddressesFailTheConnect) {
  uint16_t port = 0;
  {
    Listener gone;
    port = gone.port();
  }
  int err = 0;
  EXPECT_EQ(platform::ConnectTcp(Loopback(), port, 5000, err), nullptr);
  EXPECT_EQ(err, ECONNREFUSED);
  EXPECT_EQ(platform::ConnectTcp(0, 9100, 5000, err), nullptr);
  EXPECT_EQ(err, EADDRNOTAVAIL);
  uint32_t address = 0;
  EXPECT_FALSE(platform::ParseIpv4("300.1.1.1", address));
}

}  // namespace
