/*
 * Tests how IOComm moves data on an open port. It covers reads and their per-kind waits and
 * timeouts, and retries with reopen-based recovery after failed reads, writes and modem status
 * checks. It also covers partial writes, queries of bytes not yet delivered, output waits and
 * timeout settings. Most tests open a scripted fake device through CommRig and read back what the
 * device recorded (read and write sizes, waits, closes, applied lines) along with the fake clock's
 * sleeps. A few use a pseudo-terminal pair or a loopback TCP peer to carry real bytes. Recovery
 * counters live in the shared Recovery object and are checked after runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "comm/comm_rig.h"
#include "comm/pty_pair.h"
#include "comm/tcp_peer.h"
#include "protocol/resetting_peer.h"

namespace {

constexpr char16_t kSetup[] = u"baud=19200 parity=N data=8 stop=2";

// Makes a string from a byte count, treating a negative count as empty so a failed read prints as
// nothing.
std::string Bytes(const uint8_t* data, int count) {
  return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(std::max(count, 0)));
}

// Drops the 35 ms polling pauses of driver-port reads, leaving only the recovery waits to compare.
std::vector<uint32_t> Without35(const std::vector<uint32_t>& sleeps) {
  std::vector<uint32_t> out;
  std::copy_if(sleeps.begin(), sleeps.end(), std::back_inserter(out), [](uint32_t ms) { return ms != 35; });
  return out;
}

// --- reading

struct SerialOnPty : ::testing::Test {
  // Every test here starts with COM3 open on a fresh pseudo-terminal using kSetup. The open uses
  // EXPECT because gtest's fatal assertions cannot be used in a constructor.
  SerialOnPty() {
    rig.Pin("com3", pty.slavePath());
    EXPECT_NE(rig.port.Open(u"COM3", kSetup, false), 0) << Narrow(rig.port.GetLastError());
  }
  CommRig rig;
  PtyPair pty;
};

// With SetTimeouts(500, 10) a read returns what has arrived, never more than the buffer size. Of
// the eight bytes, five fit the first call and the other three wait for the next Input.
TEST_F(SerialOnPty, ReadsReturnWhatArrivedUpToTheBufferSize) {
  rig.port.SetTimeouts(500, 10);
  uint8_t buffer[16] = {};
  pty.Send("abc");
  EXPECT_EQ(rig.port.Input(buffer, 16), 3);
  EXPECT_EQ(Bytes(buffer, 3), "abc");

  pty.Send("12345678");
  EXPECT_EQ(rig.port.Input(buffer, 5), 5);
  EXPECT_EQ(Bytes(buffer, 5), "12345");
  EXPECT_EQ(rig.port.Input(buffer, 16), 3);
  EXPECT_EQ(Bytes(buffer, 3), "678");
}

// The 50 ms gap limit ends the first read after abc, because the 400 ms pause comes well before
// the 3000 ms total; the second read then gets def.
TEST_F(SerialOnPty, GapBetweenBytesEndsTheRead) {
  rig.port.SetTimeouts(3000, 50);
  std::thread printer([this] {
    pty.Send("abc");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    pty.Send("def");
  });
  uint8_t buffer[16] = {};
  const int first = rig.port.Input(buffer, 16);
  const std::string firstBytes = Bytes(buffer, first);
  const int second = rig.port.Input(buffer, 16);
  printer.join();
  EXPECT_EQ(firstBytes, "abc");
  EXPECT_EQ(Bytes(buffer, second), "def");
}

// A timeout with no data is recorded as a failed read with code 0, but on a serial port it starts
// no recovery. Five tries in a row still count no failure, sleep nothing and show no message.
TEST_F(SerialOnPty, ReadThatTimesOutRecordsTheFailureWithoutRecovery) {
  rig.port.SetTimeouts(50, 0);
  uint8_t buffer[4];
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rig.port.Input(buffer, 4), 0);
  EXPECT_EQ(rig.port.GetLastError(), u"IOComm::Input() failed, GetLastError() returned: 0");
  EXPECT_EQ(rig.port.ErrorFlag, 1u);
  EXPECT_EQ(Recovery.InputFailures, 0);
  EXPECT_TRUE(rig.clock.sleeps.empty());
  EXPECT_TRUE(rig.ui.messages.empty());
}

// The 100000 patterned bytes are read on another thread while Output writes, so a full pty buffer
// cannot stall the writer.
TEST_F(SerialOnPty, WritesReachTheLine) {
  std::string data(100000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  std::string seen;
  std::thread printer([&] { seen = pty.Receive(data.size()); });
  // Output answers 1 once every byte has gone out, and the last output count is the full size.
  EXPECT_EQ(rig.port.Output(reinterpret_cast<const uint8_t*>(data.data()), static_cast<int32_t>(data.size())), 1);
  printer.join();
  EXPECT_EQ(rig.port.GetLastOutputCount(), 100000);
  EXPECT_EQ(seen, data);
}

// On a closed port Input and Output answer 0 and leave the error text and ErrorFlag alone. Output
// still resets the last output count, set to 7 here, to 0.
TEST(IOCommTransfer, ClosedPortTransfersNothingAndRecordsNothing) {
  CommRig rig;
  uint8_t buffer[4];
  rig.port.LastOutputCount = 7;
  EXPECT_EQ(rig.port.Input(buffer, 4), 0);
  EXPECT_EQ(rig.port.Output(buffer, 4), 0);
  EXPECT_EQ(rig.port.GetLastOutputCount(), 0);
  EXPECT_EQ(rig.port.GetLastError(), u"");
  EXPECT_EQ(rig.port.ErrorFlag, 0u);
}

// USB reads always ask the device for 64 bytes and keep what the caller did not take. Trace: the
// 26 letters serve 20, then 5 from the leftovers with no new device read. The next call gives the
// last Z plus a fresh read of 123, four bytes in all.
TEST(IOCommTransfer, UsbReadsComeIn64BytePiecesAndKeepTheRest) {
  CommRig rig;
  auto device = rig.FakeOpen(PortKind::UsbPrint, u"USB001");
  device->reads = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "123"};
  uint8_t buffer[256] = {};

  EXPECT_EQ(rig.port.Input(buffer, 20), 20);
  EXPECT_EQ(Bytes(buffer, 20), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(rig.port.Input(buffer, 5), 5);
  EXPECT_EQ(Bytes(buffer, 5), "UVWXY");
  // One device read so far: the second Input was served entirely from leftovers.
  EXPECT_EQ(device->readSizes, std::vector<size_t>{64});

  // The last leftover byte, then a fresh read, then nothing more.
  EXPECT_EQ(rig.port.Input(buffer, 10), 4);
  EXPECT_EQ(Bytes(buffer, 4), "Z123");

  device->reads = {std::string(64, 'a'), std::string(64, 'b'), std::string(10, 'c')};
  device->readSizes.clear();
  // 130 wanted: two 64-byte reads and 2 of the 10 c bytes are returned, and the other 8 are kept
  // for the next call.
  EXPECT_EQ(rig.port.Input(buffer, 130), 130);
  EXPECT_EQ(Bytes(buffer, 130), std::string(64, 'a') + std::string(64, 'b') + "cc");
  EXPECT_EQ(rig.port.Input(buffer, 100), 8);
  EXPECT_EQ(Bytes(buffer, 8), std::string(8, 'c'));
  // Each device read stays 64 bytes, however much the caller asks for.
  for (size_t size : device->readSizes) EXPECT_EQ(size, 64u);
}

// A serial read gets a total wait of the constant plus the interval times the bytes wanted (3500 +
// 50 × 100). It is also given the interval and waits for the full amount. A network read gets only
// the constant and returns on the first data.
TEST(IOCommTransfer, ReadWaitsPerKind) {
  CommRig rig;
  auto device = rig.FakeOpen(PortKind::Serial, u"\\\\.\\COM1");
  rig.port.SetTimeouts(3500, 50);
  uint8_t buffer[100];
  device->reads = {"x"};
  rig.port.Input(buffer, 100);
  ASSERT_EQ(device->readWaits.size(), 1u);
  EXPECT_EQ(device->readWaits[0].totalMs, 3500u + 50u * 100u);
  EXPECT_EQ(device->readWaits[0].intervalMs, 50u);
  EXPECT_FALSE(device->readWaits[0].returnOnFirstData);

  device = rig.FakeOpen(PortKind::Network, u"10.0.0.5:9100");
  rig.port.SetTimeouts(3500, 50);
  device->reads = {"x"};
  rig.port.Input(buffer, 100);
  ASSERT_EQ(device->readWaits.size(), 1u);
  EXPECT_EQ(device->readWaits[0].totalMs, 3500u);
  EXPECT_TRUE(device->readWaits[0].returnOnFirstData);

  // Driver ports look for data, then three more times after 35 ms each.
  device = rig.FakeOpen(PortKind::Driver, u"PRN");
  rig.clock.sleeps.clear();
  EXPECT_EQ(rig.port.Input(buffer, 100), 0);
  EXPECT_EQ(rig.clock.sleeps, (std::vector<uint32_t>{35, 35, 35}));
  EXPECT_EQ(device->readWaits.size(), 4u);
  for (const auto& wait : device->readWaits) {
    EXPECT_GT(wait.totalMs, 0u);
    // Each driver poll waits at most 1 ms.
    EXPECT_LE(wait.totalMs, 1u);
    EXPECT_TRUE(wait.returnOnFirstData);
  }
}

// On a driver port each empty read counts as a failure. From the fourth in a row, recovery sleeps
// and then reopens the device. The first wait is 200 ms, and each later one is 1000 ms longer, up
// to 8000. Twelve empty reads give nine waits and ten opens, counting the initial Open.
TEST(IOCommTransfer, InputRecoveryWaitsGrowUntilARecoveryReadWorks) {
  CommRig rig;
  rig.Pin("prn", "/dev/fake-prn");
  auto device = std::make_shared<FakeDeviceScript>();
  bool dataOnReopen = false;
  int opens = 0;
  rig.port.OpenDeviceWith = [&](const std::string&, bool, int&) {
    ++opens;
    if (dataOnReopen) device->reads.push_back("z");
    return std::unique_ptr<platform::PortDevice>(new FakePortDevice(device));
  };
  ASSERT_NE(rig.port.Open(u"PRN", u"", false), 0);
  uint8_t byte = 0;
  auto emptyInputs = [&](int count) {
    for (int i = 0; i < count; ++i) EXPECT_EQ(rig.port.Input(&byte, 1), 0);
  };

  emptyInputs(12);
  EXPECT_EQ(Without35(rig.clock.sleeps),
            (std::vector<uint32_t>{200, 1200, 2200, 3200, 4200, 5200, 6200, 7200, 8000}));
  EXPECT_EQ(opens, 10);

  // An ordinary successful read does not reset the count.
  rig.clock.sleeps.clear();
  device->reads = {"y"};
  EXPECT_EQ(rig.port.Input(&byte, 1), 1);
  EXPECT_TRUE(rig.clock.sleeps.empty());
  // The count was not reset, so the next empty read recovers at once with the 8000 ms wait. The
  // byte found on the reopened device becomes that call's result.
  dataOnReopen = true;
  EXPECT_EQ(rig.port.Input(&byte, 1), 1);
  EXPECT_EQ(byte, 'z');
  EXPECT_EQ(Without35(rig.clock.sleeps), std::vector<uint32_t>{8000});

  // A recovery read that worked starts everything again.
  dataOnReopen = false;
  rig.clock.sleeps.clear();
  emptyInputs(4);
  EXPECT_EQ(Without35(rig.clock.sleeps), std::vector<uint32_t>{200});
}

// Timeouts are not failures, so six of them start nothing. Real EIO errors do count, and the
// fourth in a row sleeps 200 ms before its recovery.
TEST(IOCommTransfer, SerialRecoveryCountsFailedReadsOnly) {
  CommRig rig;
  rig.Pin("com2", "/dev/fake-tty");
  auto device = rig.UseFakeDevices();
  ASSERT_NE(rig.port.Open(u"COM2", kSetup, false), 0);
  rig.port.SetTimeouts(10, 0);
  uint8_t byte = 0;
  for (int i = 0; i < 6; ++i) rig.port.Input(&byte, 1);  // timeouts: no data, no failure
  EXPECT_TRUE(rig.clock.sleeps.empty());
  device->readError = EIO;
  for (int i = 0; i < 4; ++i) rig.port.Input(&byte, 1);
  EXPECT_EQ(rig.clock.sleeps, std::vector<uint32_t>{200});
  EXPECT_EQ(rig.port.GetLastError(), u"IOComm::Input() failed, GetLastError() returned: 5");
}

// With handshake 2, IsReady follows the DSR bit and not CTS. When reading modem status fails, the
// fourth and fifth failures in a row sleep 200 and 1200 ms.
TEST(IOCommTransfer, ModemStatusRecoveryAndReadiness) {
  CommRig rig;
  rig.Pin("com2", "/dev/fake-tty");
  auto device = std::make_shared<FakeDeviceScript>();
  bool statusOnReopen = false;
  rig.port.OpenDeviceWith = [&](const std::string&, bool, int&) {
    if (statusOnReopen) device->modemError = 0;
    return std::unique_ptr<platform::PortDevice>(new FakePortDevice(device));
  };
  ASSERT_NE(rig.port.Open(u"COM2", kSetup, false), 0);
  rig.port.SetHandshake(2);

  device->modemBits = platform::kModemDsr;
  EXPECT_EQ(rig.port.IsReady(), 1);
  device->modemBits = platform::kModemCts;
  EXPECT_EQ(rig.port.IsReady(), 0);

  device->modemError = ENOTTY;
  device->modemBits = platform::kModemDsr;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rig.port.IsReady(), 0);
  EXPECT_EQ(rig.clock.sleeps, (std::vector<uint32_t>{200, 1200}));
  // The next reopen clears the modem error. The call that recovers answers 1 and resets
  // ModemFailures to 0 and ModemReopenDelay to 200.
  statusOnReopen = true;
  EXPECT_EQ(rig.port.IsReady(), 1);
  EXPECT_EQ(Recovery.ModemFailures, 0);
  EXPECT_EQ(Recovery.ModemReopenDelay, 200);

  // XON/XOFF: ready while the port's status can be read.
  rig.port.SetHandshake(1);
  EXPECT_EQ(rig.port.IsReady(), 1);
  device->queueError = EIO;
  // Once the queue status cannot be read, both IsReady and Output answer 0 under handshake 1. With
  // handshake 0 the port reads as ready despite the same error.
  EXPECT_EQ(rig.port.IsReady(), 0);
  uint8_t byte = 'x';
  EXPECT_EQ(rig.port.Output(&byte, 1), 0);
  rig.port.SetHandshake(0);
  EXPECT_EQ(rig.port.IsReady(), 1);
}

// --- writing

TEST(IOCommTransfer, PartialWritesContinueFromTheRightOffset) {
  // For each kind, a device that takes at most 3 bytes per write is offered the rest from the
  // right offset: 10, 7, 4, 1 bytes, with no pause between the partial writes.
  for (PortKind kind : {PortKind::Serial, PortKind::Network, PortKind::Driver, PortKind::UsbPrint}) {
    SCOPED_TRACE(static_cast<int>(kind));
    CommRig rig;
    auto device = rig.FakeOpen(kind);
    device->writeCapacity = 3;
    const std::string data = "0123456789";
    EXPECT_EQ(rig.port.OutputText(FromLatin1(data)), 1);
    EXPECT_EQ(device->written, data);
    EXPECT_EQ(device->writeSizes, (std::vector<size_t>{10, 7, 4, 1}));
    EXPECT_EQ(rig.port.GetLastOutputCount(), 10);
    EXPECT_TRUE(rig.clock.sleeps.empty());
  }
}

// Serial and parallel writes wait the constant plus the multiplier per byte (10000 + 4 × 130 for
// four bytes); the other kinds use the constant alone.
TEST(IOCommTransfer, WriteTimeoutsPerKind) {
  const struct {
    PortKind kind;
    uint32_t timeoutMs;
  } rows[] = {{PortKind::Serial, 10000 + 4 * 130}, {PortKind::Parallel, 10000 + 4 * 130},
              {PortKind::Network, 10000}, {PortKind::UsbPrint, 10000}, {PortKind::Driver, 10000}};
  for (const auto& row : rows) {
    CommRig rig;
    auto device = rig.FakeOpen(row.kind);
    rig.port.SetTimeouts(10000, 130);
    EXPECT_EQ(rig.port.OutputText(u"abcd"), 1);
    EXPECT_EQ(device->writeTimeouts, std::vector<uint32_t>{row.timeoutMs}) << static_cast<int>(row.kind);
  }
}

// OutputTimeLimitMs caps each wait of one Output. 10000 + 1000 × 130 would be far longer, so the
// device is given 3000. The device takes nothing and spends that wait on the fake clock; one 200
// ms retry pause then passes before the limit is seen, ending at 3200 with answer 0.
TEST(IOCommTransfer, OutputTimeLimitBoundsEveryWaitOfOneOutput) {
  CommRig rig;
  auto device = rig.FakeOpen(PortKind::Serial);
  device->writeCapacity = 0;  // a printer that takes nothing: each write spends its whole wait
  device->spendWaitsOn = &rig.clock;
  rig.port.SetTimeouts(10000, 130);
  rig.port.OutputTimeLimitMs = 3000;
  const std::string block(1000, 'x');
  EXPECT_EQ(rig.port.Output(reinterpret_cast<const uint8_t*>(block.data()), 1000), 0);
  EXPECT_EQ(device->writeTimeouts, std::vector<uint32_t>{3000});
  EXPECT_EQ(rig.clock.now, 3200u);  // the wait and one pause before the limit was seen
}

// What the printer has not taken yet, where the kind can tell, and a connection that failed.
TEST(IOCommTransfer, UndeliveredBytesPerKind) {
  // A device that keeps no count answers 0 but says that it does not know.
  const struct {
    PortKind kind;
    int queueError;
    int pendingFailure;
    int expected;
    int platformError;
    bool known;
  } rows[] = {
      {PortKind::Serial, 0, 0, 40, 0, true},
      {PortKind::Network, 0, 0, 40, 0, true},
      {PortKind::UsbPrint, 0, 0, 0, 0, true},
      {PortKind::Driver, 0, 0, 0, 0, true},
      {PortKind::Serial, ENOTTY, 0, 0, 0, false},
      {PortKind::Network, EOPNOTSUPP, 0, 0, 0, false},
      {PortKind::Network, EOPNOTSUPP, ECONNRESET, -1, ECONNRESET, false},
      {PortKind::Serial, EIO, 0, -1, EIO, true},
      {PortKind::Network, 0, ECONNRESET, -1, ECONNRESET, true},
      {PortKind::Serial, 0, EIO, -1, EIO, true},
  };
  // Serial and network kinds report the 40 queued bytes, while USB and driver kinds report 0 as
  // known. ENOTTY or EOPNOTSUPP from the queue gives 0 and not known. EIO, or a pending connection
  // failure, gives -1 and puts the code in PlatformError.
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(row.kind) << " " << row.queueError << " " << row.pendingFailure);
    CommRig rig;
    auto device = rig.FakeOpen(row.kind);
    device->queuedBytes = 40;
    device->queueError = row.queueError;
    device->pendingFailure = row.pendingFailure;
    // known starts opposite to the expected value, so the check proves UndeliveredBytes writes it.
    bool known = !row.known;
    EXPECT_EQ(rig.port.UndeliveredBytes(known), row.expected);
    EXPECT_EQ(rig.port.PlatformError, row.platformError);
    EXPECT_EQ(known, row.known);
  }
  CommRig closed;
  // A closed port answers -1 through the default-argument form.
  EXPECT_EQ(closed.port.UndeliveredBytes(), -1);
}

// A reset empties the socket's queue; the connection still reads as failed.
TEST(IOCommTransfer, ResetConnectionReadsAsFailed) {
  // The peer resets the connection. Polling UndeliveredBytes up to 500 times, 10 ms apart, waits
  // until the reset shows as -1 with ECONNRESET.
  CommRig rig;
  ResettingPeer peer;
  if (rig.port.Open(peer.Endpoint(), u"", false) == 0) {
    // On a busy machine the reset can arrive before the connect is seen to complete.
    EXPECT_EQ(rig.port.PlatformError, ECONNRESET);
    return;
  }
  int undelivered = 0;
  for (int i = 0; i < 500 && undelivered >= 0; ++i) {
    undelivered = rig.port.UndeliveredBytes();
    if (undelivered >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(undelivered, -1);
  EXPECT_EQ(rig.port.PlatformError, ECONNRESET);
}

// A write that fails or takes nothing is followed by a 200 ms pause, and the fifth failure in a
// row ends the Output with 0 and ErrorFlag 1. Any progress restarts the count. With capacity 2,
// each half of abcd can use four failures, so there are eight pauses in all and the call still
// succeeds.
TEST(IOCommTransfer, FailedWritesAreTriedFiveTimesWith200MsBetween) {
  const struct {
    const char* name;
    std::deque<bool> fails;
    size_t capacity;
    int answer;
    std::vector<uint32_t> sleeps;
    std::string written;
  } rows[] = {
      {"fifth try works", {true, true, true, true, false}, 100, 1, {200, 200, 200, 200}, "abcd"},
      {"five failures", {true, true, true, true, true, false}, 100, 0, {200, 200, 200, 200, 200}, ""},
      {"progress starts the count again", {true, true, true, true, false, true, true, true, true, false}, 2, 1,
       std::vector<uint32_t>(8, 200), "abcd"},
      {"writes that take nothing count as failures", {}, 0, 0, {200, 200, 200, 200, 200}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CommRig rig;
    auto device = rig.FakeOpen(PortKind::Serial);
    device->writeFails = row.fails;
    device->writeCapacity = row.capacity;
    EXPECT_EQ(rig.port.OutputText(u"abcd"), row.answer);
    EXPECT_EQ(rig.clock.sleeps, row.sleeps);
    EXPECT_EQ(device->written, row.written);
    EXPECT_EQ(rig.port.GetLastOutputCount(), static_cast<int32_t>(row.written.size()));
    EXPECT_EQ(rig.port.ErrorFlag, row.answer ? 0u : 1u);
  }
}

// On a driver port the fifth failed write brings a 2000 ms pause and a close and reopen of the
// same path, within the pauses listed. The call still answers 0, and the next OutputText works on
// the reopened device.
TEST(IOCommTransfer, DriverPortIsReopenedAfterTheFifthFailedWrite) {
  CommRig rig;
  rig.Pin("prn", "/dev/fake-prn");
  auto device = rig.UseFakeDevices();
  ASSERT_NE(rig.port.Open(u"PRN", u"", false), 0);
  device->writeErrors = 5;
  EXPECT_EQ(rig.port.OutputText(u"abcd"), 0);
  EXPECT_EQ(rig.clock.sleeps, (std::vector<uint32_t>{200, 200, 200, 200, 2000, 200}));
  // Two opens: the initial one and the reopen. The old device was closed once, after five write
  // attempts.
  EXPECT_EQ(rig.openedPaths.size(), 2u);
  EXPECT_EQ(device->closes, 1);
  EXPECT_EQ(device->writeSizes.size(), 5u);
  // The next call starts on the reopened port.
  EXPECT_EQ(rig.port.OutputText(u"abcd"), 1);
  EXPECT_EQ(device->written, "abcd");
}

// EACCES is handled on its own: two 5000 ms pauses and a reopen, after which the write is tried
// once more and succeeds.
TEST(IOCommTransfer, AccessDeniedWriteIsRetriedOnceOnAReopenedPort) {
  CommRig rig;
  rig.Pin("prn", "/dev/fake-prn");
  auto device = rig.UseFakeDevices();
  ASSERT_NE(rig.port.Open(u"PRN", u"", false), 0);
  device->writeErrors = 1;
  device->writeErrno = EACCES;
  EXPECT_EQ(rig.port.OutputText(u"abcd"), 1);
  EXPECT_EQ(rig.clock.sleeps, (std::vector<uint32_t>{5000, 5000}));
  EXPECT_EQ(rig.openedPaths.size(), 2u);
  EXPECT_EQ(device->written, "abcd");
}

// Only LPT1 is reopened before the first write after a read, giving two opens; the second write
// does not reopen again. PRN opens once throughout.
TEST(IOCommTransfer, ParallelPortIsReopenedBeforeTheFirstWriteAfterARead) {
  CommRig rig;
  rig.Pin("lpt1", "/dev/fake-lp");
  rig.Pin("prn", "/dev/fake-prn");
  auto device = rig.UseFakeDevices();
  uint8_t byte = 'x';
  for (const char16_t* name : {u"LPT1", u"PRN"}) {
    rig.openedPaths.clear();
    ASSERT_NE(rig.port.Open(name, u"", false), 0);
    device->reads = {"a"};
    EXPECT_EQ(rig.port.Input(&byte, 1), 1);
    EXPECT_EQ(rig.port.Output(&byte, 1), 1);
    EXPECT_EQ(rig.port.Output(&byte, 1), 1);
    EXPECT_EQ(rig.openedPaths.size(), name == Text(u"LPT1") ? 2u : 1u) << Narrow(name);
    rig.port.Close();
  }
}

// Empty output succeeds without any device write.
TEST(IOCommTransfer, EmptyOutputAndTextBytes) {
  CommRig rig;
  auto device = rig.FakeOpen(PortKind::Serial);
  EXPECT_EQ(rig.port.Output(nullptr, 0), 1);
  EXPECT_EQ(rig.port.OutputText(u""), 1);
  EXPECT_TRUE(device->writeSizes.empty());

  // One byte per character, its low 8 bits; a long text goes out whole.
  EXPECT_EQ(rig.port.OutputText(u"\x1b\x0179\x0100" u"A\x00ff"), 1);
  EXPECT_EQ(device->written, std::string("\x1b\x79\x00\x41\xff", 5));
  device->written.clear();
  EXPECT_EQ(rig.port.OutputText(Text(3000, u'q')), 1);
  EXPECT_EQ(device->written, std::string(3000, 'q'));
}

// A peer with a 4096-byte receive buffer forces short sends. 4 MiB of bytes from a linear
// congruential step must arrive whole and in order on the reader thread.
TEST(IOCommTransfer, PartialTcpSendsAreFinishedInOrder) {
  CommRig rig;
  LoopbackPeer printer(4096);
  ASSERT_NE(rig.port.Open(printer.Endpoint(), u"", false), 0);
  ASSERT_TRUE(printer.Accept());
  std::string data(4 << 20, '\0');
  uint32_t x = 12345;
  for (char& c : data) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);

  std::string seen;
  std::thread reader([&] { seen = printer.Receive(data.size(), 5000, 1); });
  const int answer = rig.port.Output(reinterpret_cast<const uint8_t*>(data.data()), static_cast<int32_t>(data.size()));
  reader.join();
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(rig.port.GetLastOutputCount(), static_cast<int32_t>(data.size()));
  EXPECT_TRUE(seen == data) << "received " << seen.size() << " bytes";
  rig.port.Close();
}

// --- status

TEST(IOCommTransfer, WaitOutputDonePerKind) {
  const struct {
    PortKind kind;
    int32_t ms;
    std::vector<uint32_t> sleeps;
  } rows[] = {
      {PortKind::Driver, 2000, {20}},    {PortKind::Parallel, 150, {1}}, {PortKind::UsbPrint, 99, {0}},
      {PortKind::Network, 2000, {300}},  {PortKind::Network, 120, {120}},
  };
  // Non-serial kinds answer 1 after one sleep derived from the requested time. Driver, parallel
  // and USB sleep a hundredth of it (2000 gives 20, 150 gives 1, 99 gives 0), and network sleeps
  // the request up to 300.
  for (const auto& row : rows) {
    CommRig rig;
    rig.FakeOpen(row.kind);
    EXPECT_EQ(rig.port.WaitOutputDone(row.ms), 1);
    EXPECT_EQ(rig.clock.sleeps, row.sleeps) << static_cast<int>(row.kind);
  }
}

// A serial wait polls the queue every 50 ms. An empty queue answers 0 at once. With 10 bytes
// queued, 120 ms allows three pauses and then returns the 10 still pending.
TEST(IOCommTransfer, SerialWaitOutputDoneWatchesTheQueue) {
  CommRig rig;
  auto device = rig.FakeOpen(PortKind::Serial);
  EXPECT_EQ(rig.port.WaitOutputDone(2000), 0);
  EXPECT_TRUE(rig.clock.sleeps.empty());

  device->queuedBytes = 10;
  EXPECT_EQ(rig.port.WaitOutputDone(120), 10);
  EXPECT_EQ(rig.clock.sleeps, (std::vector<uint32_t>{50, 50, 50}));

  rig.clock.sleeps.clear();
  device->queueError = EIO;
  // If the queue cannot be read, the pending count is 200, and each failed query posts a UI
  // message, five across these two calls.
  EXPECT_EQ(rig.port.OutputPending(), 200);
  EXPECT_EQ(rig.port.WaitOutputDone(100), 200);
  EXPECT_EQ(rig.clock.sleeps, (std::vector<uint32_t>{50, 50}));
  EXPECT_EQ(rig.ui.messages, std::vector<Text>(5, u"IOComm::InputPending(): ClearCommError() failed"));

  rig.port.Close();
  // Once closed, the pending count is 0.
  EXPECT_EQ(rig.port.OutputPending(), 0);
}

// Network ports raise read and write constants below 100 to 100 and use a 500 ms interval. A
// larger constant is kept, with a read multiplier of 40. Serial ports take the constant and
// interval as given for both directions, and the interval also serves as the per-byte multiplier.
TEST(IOCommTransfer, SetTimeoutsPerKind) {
  IOComm port;
  port.Kind = PortKind::Network;
  EXPECT_EQ(port.SetTimeouts(50, 0), 1);
  EXPECT_EQ(port.Timeouts.ReadTotalTimeoutConstant, 100u);
  EXPECT_EQ(port.Timeouts.WriteTotalTimeoutConstant, 100u);
  EXPECT_EQ(port.Timeouts.ReadIntervalTimeout, 500u);
  port.SetTimeouts(3500, 50);
  EXPECT_EQ(port.Timeouts.ReadTotalTimeoutConstant, 3500u);
  EXPECT_EQ(port.Timeouts.ReadTotalTimeoutMultiplier, 40u);

  port.Kind = PortKind::Serial;
  EXPECT_EQ(port.SetTimeouts(500, 10), 1);
  EXPECT_EQ(port.Timeouts.ReadIntervalTimeout, 10u);
  EXPECT_EQ(port.Timeouts.ReadTotalTimeoutMultiplier, 10u);
  EXPECT_EQ(port.Timeouts.ReadTotalTimeoutConstant, 500u);
  EXPECT_EQ(port.Timeouts.WriteTotalTimeoutMultiplier, 10u);
  EXPECT_EQ(port.Timeouts.WriteTotalTimeoutConstant, 500u);
}

}  // namespace

// A printer that takes nothing is slow, not gone: the failed call leaves no port error, so the
// download keeps offering the block; an error of the device itself is reported. (A driver
// port is reopened after its fifth failure, covered above.)
TEST(IOCommTransfer, WritesThatTakeNothingLeaveNoPortError) {
  // PlatformError follows the last try. An EIO followed by writes that take nothing leaves it 0,
  // while five EIO failures leave EIO, and both calls answer 0.
  for (PortKind kind : {PortKind::Serial, PortKind::Network, PortKind::UsbPrint}) {
    SCOPED_TRACE(static_cast<int>(kind));
    CommRig rig;
    auto device = rig.FakeOpen(kind);
    device->writeErrors = 1;
    device->writeErrno = EIO;
    device->writeCapacity = 0;
    EXPECT_EQ(rig.port.OutputText(u"abcd"), 0);
    EXPECT_EQ(rig.port.PlatformError, 0);
    EXPECT_EQ(rig.port.GetLastOutputCount(), 0);

    device->writeErrors = 5;
    EXPECT_EQ(rig.port.OutputText(u"abcd"), 0);
    EXPECT_EQ(rig.port.PlatformError, EIO);
  }
}

// A line-setup text switches flow control off; a reopen (the speed switch, a recovery) must
// still run with the handshake the port was given.
TEST(IOCommLine, ReopenWithALineSetupKeepsTheHandshake) {
  // For each handshake mode, the reopen at 115200 must still apply the mode's flow control:
  // XON/XOFF both ways only for 1, CTS/RTS only for 2.
  for (int32_t mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    CommRig rig;
    // /dev/null is only the pinned path; with fake devices the scripted device is what opens.
    rig.Pin("com3", "/dev/null");
    auto device = rig.UseFakeDevices();
    // An earlier job of the run loaded the configuration and set the handshake.
    ASSERT_NE(rig.port.Open(u"COM3", u"baud=19200 parity=N data=8 stop=2", false), 0);
    rig.port.SetHandshake(mode);
    rig.port.Close();
    ASSERT_NE(rig.port.Open(u"COM3", u"baud=115200 parity=N data=8 stop=2", false), 0);
    // device->lines records each line configuration applied, so the last entry belongs to the
    // second open.
    ASSERT_FALSE(device->lines.empty());
    const platform::SerialLine& line = device->lines.back();
    EXPECT_EQ(line.baud, 115200u);
    EXPECT_EQ(line.xonOutput, mode == 1);
    EXPECT_EQ(line.xonInput, mode == 1);
    EXPECT_EQ(line.ctsRtsFlow, mode == 2);
    EXPECT_EQ(rig.port.GetHandshake(), mode);
  }
}
