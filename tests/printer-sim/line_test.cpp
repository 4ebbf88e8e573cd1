#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "line_linux.h"
#include "pacer.h"
#include "printer-sim/raw_client.h"
#include "printer_sim.h"

namespace {

using sim::LineSettings;

LineSettings Line(uint32_t baud, int data, char parity, int stop) {
  LineSettings line;
  line.baud = baud;
  line.data_bits = data;
  line.parity = parity;
  line.stop_bits = stop;
  return line;
}

TEST(LineSettings, BitsPerByteCountsStartDataParityAndStopBits) {
  struct Row {
    LineSettings line;
    int bits;
  } rows[] = {
      {Line(19200, 8, 'N', 2), 11},  // the boot loader's line
      {Line(9600, 8, 'N', 1), 10},
      {Line(9600, 7, 'E', 1), 10},
      {Line(9600, 7, 'O', 2), 11},
      {Line(9600, 8, 'M', 2), 12},
      {Line(9600, 5, 'S', 1), 8},
  };
  for (const Row& row : rows) EXPECT_EQ(sim::BitsPerByte(row.line), row.bits) << sim::Describe(row.line);
}

TEST(LineSettings, SpeedCodes) {
  struct Row {
    int code;
    uint32_t baud;
  } rows[] = {{0x26, 38400}, {0x39, 57600}, {0x73, 115200}, {0xE6, 230400}, {0x2E, 460800}, {0x00, 0}, {0x48, 0}};
  for (const Row& row : rows) EXPECT_EQ(sim::BaudForSpeedCode(uint8_t(row.code)), row.baud) << row.code;
}

// The master reports what the host set on the slave, exactly. (A pty always runs 8 data bits
// without parity: the kernel forces that, whatever the host asks.)
TEST(LineSettings, ReadFromThePtyMaster) {
  struct Row {
    speed_t speed;
    tcflag_t cflag;
    tcflag_t iflag;
    const char* expected;
  } rows[] = {
      {B19200, CS8 | CSTOPB, 0, "19200 8N2"},
      {B460800, CS8, 0, "460800 8N1"},
      {B230400, CS8 | CSTOPB, IXON | IXOFF, "230400 8N2 xon xoff"},
      {B57600, CS8, IXON, "57600 8N1 xon"},
      {B38400, CS8 | CSTOPB | CRTSCTS, 0, "38400 8N2 rtscts"},
  };
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  for (const Row& row : rows) {
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    tio.c_cflag = (tio.c_cflag & ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS)) | row.cflag | CREAD | CLOCAL;
    tio.c_iflag = row.iflag;
    ::cfsetispeed(&tio, row.speed);
    ::cfsetospeed(&tio, row.speed);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &tio), 0);
    auto line = sim::ReadLineSettings(master);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(sim::Describe(*line), row.expected);
  }
  ::close(slave);
  ::close(master);
}

// Pacing budget, computed from explicit instants (no waiting).
TEST(Pacer, LetsThroughTheLineRateAndNoBurstAfterIdling) {
  using namespace std::chrono;
  const double rate = 19200.0 / 11;  // 19200 8N2: about 1745 bytes a second
  sim::Pacer pacer;
  auto t0 = steady_clock::time_point{} + hours(1);
  pacer.SetRate(rate, t0);
  EXPECT_EQ(pacer.Allowance(t0), 0u);
  EXPECT_GT(pacer.UntilNextSlice(t0).count(), 0);
  // 10 ms of line time carries 17 bytes.
  EXPECT_EQ(pacer.Allowance(t0 + milliseconds(10)), 17u);
  pacer.Consume(17);
  // A long idle period gathers at most 20 ms worth, not a second's.
  EXPECT_EQ(pacer.Allowance(t0 + seconds(5)), 34u);
  pacer.Consume(34);
  EXPECT_EQ(pacer.Allowance(t0 + seconds(5)), 0u);
  // Off again: no limit.
  pacer.SetRate(0, t0 + seconds(6));
  EXPECT_GT(pacer.Allowance(t0 + seconds(6)), 1u << 30);
}

}  // namespace
