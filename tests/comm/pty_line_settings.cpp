// Kept apart from pty_pair.cpp: the kernel's termios2 cannot share a file with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <stdexcept>

#include "comm/pty_pair.h"

// Reads the slave's settings through the master with the kernel's termios2, whose c_ospeed and
// c_ispeed hold speeds as plain numbers, so 57600 reads back as 57600.
LineSeen ReadLineSettings(int masterFd) {
  termios2 t{};
  if (ioctl(masterFd, TCGETS2, &t) != 0) throw std::runtime_error("TCGETS2 failed");
  LineSeen seen;
  seen.outputSpeed = t.c_ospeed;
  seen.inputSpeed = t.c_ispeed;
  switch (t.c_cflag & CSIZE) {
    case CS5: seen.dataBits = 5; break;
    case CS6: seen.dataBits = 6; break;
    case CS7: seen.dataBits = 7; break;
    // CSIZE is a two-bit field, so this branch is the CS8 case.
    default: seen.dataBits = 8; break;
  }
  seen.parity = (t.c_cflag & PARENB) != 0;
  seen.oddParity = (t.c_cflag & PARODD) != 0;
  seen.stickParity = (t.c_cflag & CMSPAR) != 0;
  seen.twoStopBits = (t.c_cflag & CSTOPB) != 0;
  seen.crtscts = (t.c_cflag & CRTSCTS) != 0;
  seen.ixon = (t.c_iflag & IXON) != 0;
  seen.ixoff = (t.c_iflag & IXOFF) != 0;
  return seen;
}
