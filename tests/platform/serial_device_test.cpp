// A tty port as the port layer sees it, over a pty: line settings, waits, hang-ups, sharing.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/port_device.h"
#include "platform/pty_pair.h"

using namespace platform;

namespace {

std::unique_ptr<PortDevice> OpenOrFail(const std::string& path, Sharing sharing) {
  int err = 0;
  auto device = OpenDevice(path, sharing, err);
  EXPECT_TRUE(device) << path << " errno " << err;
  return device;
}

std::string ReadText(PortDevice& device, size_t size, const ReadWait& wait, bool& ok,
                     int& err) {
  std::string buffer(size, '\0');
  size_t got = 0;
  ok = device.Read(reinterpret_cast<uint8_t*>(buffer.data()), size, wait, got, err);
  buffer.resize(got);
  return buffer;
}

// Writes to the host now, and more after a pause, from another thread.
class LaterWriter {
 public:
  LaterWriter(const PtyPair& pty, std::string first, std::string later)
      : thread_([&pty, first, later] {
          pty.WriteToHost(first);
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          pty.WriteToHost(later);
        }) {}
  ~LaterWriter() { thread_.join(); }

 private:
  std::thread thread_;
};

}  // namespace

TEST(SerialDevice, OpenPutsTheTtyIntoRawModeAndKeepsItsSpeed) {
  PtyPair pty;
  SetCooked(pty.slave, 57600);
  auto device = OpenOrFail(pty.slavePath, Sharing::Exclusive);
  const HeldLine held = ReadHeldLine(pty.master);
  EXPECT_EQ(held.ospeed, 57600u);
  EXPECT_FALSE(held.icanon);
  EXPECT_FALSE(held.echo);
  EXPECT_FALSE(held.ixon);
  EXPECT_EQ(held.vmin, 0);
  EXPECT_EQ(held.vtime, 0);

  // Bytes pass unchanged both ways: no CR/LF mapping, no echo.
  const std::string binary("\r\n\x11\x13\x00\xff\x04", 7);
  size_t written = 0;
  int err = 0;
  ASSERT_TRUE(device->Write(reinterpret_cast<const uint8_t*>(binary.data()), binary.size(),
                            1000, written, err));
  EXPECT_EQ(written, binary.size());
  EXPECT_EQ(pty.ReadFromHost(200), binary);
  pty.WriteToHost(binary);
  bool ok = false;
  EXPECT_EQ(ReadText(*device, binary.size(), ReadWait{2000, 0, false}, ok, err), binary);
  EXPECT_TRUE(ok);
}

TEST(SerialDevice, AppliedLineIsWhatTheDriverHolds) {
  struct Row {
    const char* name;
    SerialLine line;
    uint32_t speed;
    bool bother;
    bool parodd, cmspar, cstopb, crtscts, ixon, ixoff;
  };
  const Row rows[] = {
      {"19200 8N2", {19200, 8, Parity::None, true}, 19200, false, false, false, true, false,
       false, false},
      {"460800 8N1", {460800, 8, Parity::None, false}, 460800, false, false, false, false, false,
       false, false},
      {"230400", {230400}, 230400, false, false, false, false, false, false, false},
      {"250000 without a B constant", {250000}, 250000, true, false, false, false, false, false,
       false},
      {"7 odd", {9600, 7, Parity::Odd}, 9600, false, true, false, false, false, false, false},
      {"even", {9600, 8, Parity::Even}, 9600, false, false, false, false, false, false, false},
      {"mark", {9600, 8, Parity::Mark}, 9600, false, true, true, false, false, false, false},
      {"space", {9600, 8, Parity::Space}, 9600, false, false, true, false, false, false, false},
      {"cts/rts", {38400, 8, Parity::None, false, true}, 38400, false, false, false, false, true,
       false, false},
      {"xon/xoff", {38400, 8, Parity::None, false, false, true, true}, 38400, false, false, false,
       false, false, true, true},
      {"xon output only", {38400, 8, Parity::None, false, false, true, false}, 38400, false,
       false, false, false, false, true, false},
  };
  PtyPair pty;
  auto device = OpenOrFail(pty.slavePath, Sharing::Exclusive);
  // A pty drops PARENB and the character size. A request that then changes nothing the pty
  // keeps (the same speed and parity flags again) is refused by the C library, and the device
  // then falls back to no parity: every row starts from another speed, so that its own flags
  // are what the driver holds.
  const SerialLine elsewhere{1200, 8, Parity::None};
  for (const auto& row : rows) {
    int err = 0;
    ASSERT_TRUE(device->ApplySerialLine(elsewhere, err)) << row.name << " errno " << err;
    ASSERT_TRUE(device->ApplySerialLine(row.line, err)) << row.name << " errno " << err;
    const HeldLine held = ReadHeldLine(pty.master);
    EXPECT_EQ(held.ospeed, row.speed) << row.name;
    EXPECT_EQ(held.bother, row.bother) << row.name;
    EXPECT_EQ(held.parodd, row.parodd) << row.name;
    EXPECT_EQ(held.cmspar, row.cmspar) << row.name;
    EXPECT_EQ(held.cstopb, row.cstopb) << row.name;
    EXPECT_EQ(held.crtscts, row.crtscts) << row.name;
    EXPECT_EQ(held.ixon, row.ixon) << row.name;
    EXPECT_EQ(held.ixoff, row.ixoff) << row.name;
    EXPECT_EQ(held.vstart, 0x11) << row.name;
    EXPECT_EQ(held.vstop, 0x13) << row.name;
    EXPECT_EQ(held.vmin, 0) << row.name;
  }
}

TEST(SerialDevice, LineOutsideWhatTermiosExpressesIsRefused) {
  PtyPair pty;
  auto device = OpenOrFail(pty.slavePath, Sharing::Shared);
  const SerialLine rows[] = {{0}, {9600, 4}, {9600, 9}, {9600, 8, static_cast<Parity>(7)}};
  for (const auto& line : rows) {
    int err = 0;
    EXPECT_FALSE(device->ApplySerialLine(line, err)) << line.baud << " " << int(line.dataBits);
    EXPECT_EQ(err, EINVAL);
  }
}

TEST(SerialDevice, LineSettingsOutliveTheClose) {
  PtyPair pty;
  {
    auto device = OpenOrFail(pty.slavePath, Sharing::Exclusive);
    int err = 0;
    ASSERT_TRUE(device->ApplySerialLine({115200, 8, Parity::None, true}, err));
    ASSERT_TRUE(device->Close(err));
  }
  const HeldLine held = ReadHeldLine(pty.master);
  EXPECT_EQ(held.ospeed, 115200u);
  EXPECT_TRUE(held.cstopb);
}

TEST(SerialDevice, PtyHasNoModemLinesButAnEmptyOutputQueue) {
  PtyPair pty;
  auto device = OpenOrFail(pty.slavePath, Sharing::Exclusive);
  int err = 0;
  uint32_t bits = 0;
  EXPECT_FALSE(device->ModemStatus(bits, err));
  EXPECT_EQ(err, ENOTTY);
  uint32_t queued = 99;
  EXPECT_TRUE(device->OutputQueueBytes(queued, err));
  EXPECT_EQ(queued, 0u);
  // DTR and RTS refused by the pty do not fail the configuration.
  EXPECT_TRUE(device->ApplySerialLine({9600, 8, Parity::None, false, false, false, false,
                                       false, false},
                                      err));
}

TEST(SerialDevice, ReadTimingRules) {
  PtyPair pty;
  auto device = OpenOrFail(pty.slavePath, Sharing::Exclusive);
  bool ok = false;
  int err = 0;

  // The total wait runs out: what arrived is the answer, nothing is a success too.
  pty.WriteToHost("abc");
  EXPECT_EQ(ReadText(*device, 10, ReadWait{150, 0, false}, ok, err), "abc");
  EXPECT_TRUE(ok);
  EXPECT_EQ(ReadText(*device, 4, ReadWait{50, 0, false}, ok, err), "");
  EXPECT_TRUE(ok);

  // A full buffer ends the read even without a limit.
  pty.WriteToHost("wxyz");
  EXPECT_EQ(ReadText(*device, 4, ReadWait{0, 0, false}, ok, err), "wxyz");
  EXPECT_TRUE(ok);

  // A gap after the first bytes ends the read before the later bytes arrive.
  {
    LaterWriter writer(pty, "ab", "cd");
    EXPECT_EQ(ReadText(*device, 10, ReadWait{5000, 50, false}, ok, err), "ab");
    EXPECT_TRUE(ok);
  }
  EXPECT_EQ(ReadText(*device, 10, ReadWait{200, 0, false}, ok, err), "cd");

  // Without an interval the total wait collects both.
  {
    LaterWriter writer(pty, "ef", "gh");
    EXPECT_EQ(ReadText(*device, 4, ReadWait{5000, 0, false}, ok, err), "efgh");
  }

  // First data ends the read at once.
  {
    LaterWriter writer(pty, "i", "j");
    EXPECT_EQ(ReadText(*device, 10, ReadWait{5000, 0, true}, ok, err), "i");
  }
  EXPECT_EQ(ReadText(*device, 10, ReadWait{1000, 0, true}, ok, err), "j");
}

TEST(SerialDevice, MasterHangUpFailsTheRead) {
  PtyPair pty;
  auto device = OpenOrFail(pty.slavePath, Sharing::Exclusive);
  pty.WriteToHost("last");
  pty.CloseMaster();
  bool ok = true;
  int err = 0;
  // Bytes that arrived before the hang-up are still delivered; then the failure.
  std::string got = ReadText(*device, 10, ReadWait{1000, 0, false}, ok, err);
  if (ok) {
    EXPECT_EQ(got, "last");
    got = ReadText(*device, 10, ReadWait{1000, 0, false}, ok, err);
  }
  EXPECT_FALSE(ok);
  EXPECT_TRUE(err == EIO || err == ECONNRESET) << err;
}

TEST(SerialDevice, WriteToAFullPtyReportsThePartTaken) {
  PtyPair pty;
  auto device = OpenOrFail(pty.slavePath, Sharing::Exclusive);
  const std::vector<uint8_t> bytes(4 << 20, 0x55);
  size_t written = 0;
  int err = 0;
  ASSERT_TRUE(device->Write(bytes.data(), bytes.size(), 100, written, err)) << err;
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, bytes.size());
  ASSERT_TRUE(device->Write(bytes.data(), bytes.size(), 50, written, err));
  EXPECT_EQ(written, 0u);
}

TEST(SerialDevice, ClosedDeviceRefusesEverything) {
  PtyPair pty;
  auto device = OpenOrFail(pty.slavePath, Sharing::Exclusive);
  int err = 0;
  ASSERT_TRUE(device->Close(err));
  EXPECT_TRUE(device->Close(err));
  uint8_t byte = 0;
  size_t count = 0;
  err = 0;
  EXPECT_FALSE(device->Write(&byte, 1, 10, count, err));
  EXPECT_EQ(err, EBADF);
  err = 0;
  EXPECT_FALSE(device->Read(&byte, 1, ReadWait{10, 0, false}, count, err));
  EXPECT_EQ(err, EBADF);
}

// Root passes TIOCEXCL; a child that has become another user does not.
TEST(SerialDevice, ExclusivePortIsBusyForAnotherProgram) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  PtyPair pty;
  ASSERT_EQ(fchmod(pty.slave, 0666), 0);
  const auto openAsOtherUser = [&](Sharing sharing) {
    const pid_t child = fork();
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
      int err = 0;
      auto device = OpenDevice(pty.slavePath, sharing, err);
      _exit(device ? 0 : err);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };

  int err = 0;
  auto device = OpenOrFail(pty.slavePath, Sharing::Exclusive);
  EXPECT_EQ(openAsOtherUser(Sharing::Shared), EBUSY);
  ASSERT_TRUE(device->Close(err));
  EXPECT_EQ(openAsOtherUser(Sharing::Exclusive), 0);
}

TEST(SerialDevice, SecondExclusiveOpenIsBusyEvenForRoot) {
  PtyPair pty;
  auto first = OpenOrFail(pty.slavePath, Sharing::Exclusive);
  int err = 0;
  EXPECT_FALSE(OpenDevice(pty.slavePath, Sharing::Exclusive, err));
  EXPECT_EQ(err, EBUSY);
  ASSERT_TRUE(first->Close(err));
  EXPECT_TRUE(OpenOrFail(pty.slavePath, Sharing::Exclusive));
}
