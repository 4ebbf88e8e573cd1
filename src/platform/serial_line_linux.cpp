/*
 * Configures a Linux tty for the program's serial line. MakeTtyRaw only switches off termios
 * processing. ApplySerialLineToTty validates the settings, sets size, parity, stop bits, flow
 * control and a standard speed through termios, and uses termios2 for any other speed. It then
 * reads the driver's state back and fails with EINVAL on a difference, and sets DTR and RTS last.
 * Pty slaves are let off the character size and parity they cannot hold. ReadModemStatus maps the
 * modem input lines to the kModem bits.
 */
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

#include <cerrno>

#include "platform/port_io_linux.h"

namespace platform::portio {
namespace {

// The usual XON and XOFF characters (DC1 and DC3), written into VSTART and VSTOP for software flow
// control.
constexpr cc_t kXon = 0x11;
constexpr cc_t kXoff = 0x13;

struct StandardSpeed {
  uint32_t baud;
  speed_t code;
};

// Bauds that have a termios Bxxx constant, searched in order: 115200 yields B115200, while 250000
// finds nothing and goes through SetArbitrarySpeed.
constexpr StandardSpeed kStandardSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool FindStandardSpeed(uint32_t baud, speed_t& code) {
  for (const auto& entry : kStandardSpeeds) {
    if (entry.baud == baud) {
      code = entry.code;
      return true;
    }
  }
  return false;
}

// Besides cfmakeraw, CLOCAL ignores carrier detect and CREAD enables the receiver; with VMIN and
// VTIME both 0, read returns at once with whatever is there.
void MakeRaw(termios& t) {
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
}

// The pty driver forces CS8 without parity on its slave, whatever is asked: there is no
// line for those to act on.
bool IsPtySlave(int fd) {
  struct stat st {};
  // Majors 136 to 143 are the Unix98 pty slaves; a failed fstat or a non-character file counts as
  // no pty.
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned int majorNumber = major(st.st_rdev);
  return majorNumber >= 136 && majorNumber <= 143;
}

tcflag_t SizeFlag(uint8_t dataBits) {
  switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

// CMSPAR makes the parity bit fixed: with PARODD it is always 1 (mark), without it always 0
// (space).
tcflag_t ParityFlags(Parity parity) {
  switch (parity) {
    case Parity::None: return 0;
    case Parity::Odd: return PARENB | PARODD;
    case Parity::Even: return PARENB;
    case Parity::Mark: return PARENB | PARODD | CMSPAR;
    case Parity::Space: return PARENB | CMSPAR;
  }
  return 0;
}

// TIOCMBIS raises and TIOCMBIC lowers only the bits given in `line`.
bool SetModemLine(int fd, int line, bool on, int& err) {
  if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0) return true;
  // A pty has no modem lines; the rest of the configuration still holds.
  if (errno == ENOTTY || errno == EINVAL) return true;
  err = errno;
  return false;
}

}  // namespace

bool MakeTtyRaw(int fd, int& err) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    err = errno;
    return false;
  }
  MakeRaw(t);
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    err = errno;
    return false;
  }
  return true;
}

bool ApplySerialLineToTty(int fd, const SerialLine& line, int& err) {
  // The settings are checked before the device is touched, so a rejected request leaves the tty as
  // it was.
  if (line.baud == 0 || line.dataBits < 5 || line.dataBits > 8 ||
      static_cast<uint8_t>(line.parity) > static_cast<uint8_t>(Parity::Space)) {
    err = EINVAL;
    return false;
  }
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    err = errno;
    return false;
  }
  MakeRaw(t);
  // Every bit this function may set is cleared first, so nothing from an earlier configuration
  // survives.
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  t.c_cflag |= SizeFlag(line.dataBits) | ParityFlags(line.parity);
  if (line.twoStopBits) t.c_cflag |= CSTOPB;
  if (line.ctsRtsFlow) t.c_cflag |= CRTSCTS;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (line.xonOutput) t.c_iflag |= IXON;
  if (line.xonInput) t.c_iflag |= IXOFF;
  t.c_cc[VSTART] = kXon;
  t.c_cc[VSTOP] = kXoff;

  speed_t code = 0;
  const bool standard = FindStandardSpeed(line.baud, code);
  if (standard && (cfsetispeed(&t, code) != 0 || cfsetospeed(&t, code) != 0)) {
    err = errno;
    return false;
  }
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    // Some kernels refuse a character size or parity on a pty slave outright instead of
    // forcing CS8 without parity; like the modem lines, those have no line to act on there.
    err = errno;
    // The retry happens only for EINVAL on a pty slave: it keeps the rest and asks for CS8 without
    // parity.
    if (err != EINVAL || !IsPtySlave(fd)) return false;
    t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB | PARODD | CMSPAR)) | CS8;
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
      err = errno;
      return false;
    }
  }
  // This runs after tcsetattr, so that no later tcsetattr writes the old speed bits back over the
  // termios2 speed.
  if (!standard && !SetArbitrarySpeed(fd, line.baud, err)) return false;

  // tcsetattr succeeds when any part was taken: what counts is what the driver now holds.
  termios held{};
  uint32_t heldBaud = 0;
  if (tcgetattr(fd, &held) != 0) {
    err = errno;
    return false;
  }
  if (!ReadTtySpeed(fd, heldBaud, err)) return false;
  // On a pty slave, the size and parity bits are left out of the comparison.
  tcflag_t compared = CSTOPB | CRTSCTS;
  if (!IsPtySlave(fd)) compared |= CSIZE | PARENB | PARODD | CMSPAR;
  const tcflag_t inputCompared = IXON | IXOFF;
  // For example, asking for 7 data bits on a real port whose driver keeps CS8 makes the CSIZE bits
  // differ, and the call fails.
  if ((held.c_cflag & compared) != (t.c_cflag & compared) ||
      (held.c_iflag & inputCompared) != (t.c_iflag & inputCompared) || heldBaud != line.baud) {
    err = EINVAL;
    return false;
  }

  // The && stops at the first failure, which leaves RTS untouched when DTR fails.
  return SetModemLine(fd, TIOCM_DTR, line.dtrOn, err) &&
         SetModemLine(fd, TIOCM_RTS, line.rtsOn, err);
}

bool ReadModemStatus(int fd, uint32_t& windowsBits, int& err) {
  int lines = 0;
  if (ioctl(fd, TIOCMGET, &lines) != 0) {
    err = errno;
    return false;
  }
  // windowsBits is cleared only after TIOCMGET succeeds; only CTS, DSR, ring and carrier are
  // reported.
  windowsBits = 0;
  if (lines & TIOCM_CTS) windowsBits |= kModemCts;
  if (lines & TIOCM_DSR) windowsBits |= kModemDsr;
  if (lines & TIOCM_RNG) windowsBits |= kModemRing;
  if (lines & TIOCM_CAR) windowsBits |= kModemRlsd;
  return true;
}

}  // namespace platform::portio
