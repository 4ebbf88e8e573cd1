// What OpenDevice accepts besides ttys, and what it refuses.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/port_device.h"
#include "support/temp_dir.h"

using namespace platform;

namespace {

// True only when Write succeeds and takes every byte; a short write counts as failure.
bool WriteAll(PortDevice& device, const std::string& bytes, int& err) {
  size_t written = 0;
  return device.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 1000,
                      written, err) &&
         written == bytes.size();
}

// Returns only the bytes actually read, and `ok` carries Read's own result so that a failed read
// can still be told apart from an empty one.
std::string ReadSome(PortDevice& device, size_t size, bool& ok, int& err) {
  std::string buffer(size, '\0');
  size_t got = 0;
  ok = device.Read(reinterpret_cast<uint8_t*>(buffer.data()), size, ReadWait{1000, 0, true},
                   got, err);
  buffer.resize(got);
  return buffer;
}

}  // namespace

// A regular file, a folder and a link to a file are all refused with EINVAL. The file's contents
// are checked afterwards to show the refused open left them untouched. A missing path gives
// ENOENT.
TEST(DeviceKinds, FilesAndFoldersAreNeverPorts) {
  TempDir dir;
  WriteFileBytes(dir / "firmware.bin", "keep me");
  ASSERT_EQ(symlink((dir / "firmware.bin").c_str(), (dir / "link-to-file").c_str()), 0);
  for (const std::string& path : {dir / "firmware.bin", dir.path(), dir / "link-to-file"}) {
    int err = 0;
    EXPECT_FALSE(OpenDevice(path, Sharing::Exclusive, err)) << path;
    EXPECT_EQ(err, EINVAL) << path;
  }
  EXPECT_EQ(ReadFileBytes(dir / "firmware.bin"), "keep me");

  int err = 0;
  EXPECT_FALSE(OpenDevice(dir / "missing", Sharing::Shared, err));
  EXPECT_EQ(err, ENOENT);
}

// The device reads back its own write through the FIFO. While it is open, a second exclusive open
// fails with EBUSY. Serial line settings and modem status fail with ENOTTY because a FIFO is not a
// terminal.
TEST(DeviceKinds, FifoCarriesBytesAndNeverRaisesSigpipe) {
  TempDir dir;
  const std::string path = dir / "port.fifo";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  int err = 0;
  auto device = OpenDevice(path, Sharing::Exclusive, err);
  ASSERT_TRUE(device) << err;
  // No other program reads: the write still may not end this process.
  ASSERT_TRUE(WriteAll(*device, "ping", err)) << err;
  bool ok = false;
  EXPECT_EQ(ReadSome(*device, 16, ok, err), "ping");
  EXPECT_TRUE(ok);

  EXPECT_FALSE(OpenDevice(path, Sharing::Exclusive, err));
  EXPECT_EQ(err, EBUSY);
  uint32_t bits = 0;
  EXPECT_FALSE(device->ApplySerialLine(SerialLine{}, err));
  EXPECT_EQ(err, ENOTTY);
  EXPECT_FALSE(device->ModemStatus(bits, err));
  EXPECT_EQ(err, ENOTTY);
}

// Opening a socket file connects to the listener, so accept then yields the peer. After the peer
// closes, data it already sent is still read successfully, and only the following read fails, with
// ECONNRESET.
TEST(DeviceKinds, SocketFileIsConnectedAndItsCloseIsAFailedRead) {
  TempDir dir;
  const std::string path = dir / "port.sock";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 1), 0);

  int err = 0;
  auto device = OpenDevice(path, Sharing::Exclusive, err);
  ASSERT_TRUE(device) << err;
  const int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);

  ASSERT_TRUE(WriteAll(*device, "query", err));
  char buffer[16] = {};
  EXPECT_EQ(recv(peer, buffer, sizeof(buffer), 0), 5);
  EXPECT_EQ(std::string(buffer, 5), "query");

  ASSERT_EQ(send(peer, "answer", 6, 0), 6);
  close(peer);
  bool ok = false;
  EXPECT_EQ(ReadSome(*device, 16, ok, err), "answer");
  EXPECT_TRUE(ok);
  ReadSome(*device, 16, ok, err);
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, ECONNRESET);
  close(listener);
}
