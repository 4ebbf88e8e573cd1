// termios2 lives in the kernel's own headers, whose struct termios clashes with the C
// library's: this file includes no <termios.h> and the port_io header includes no system
// header.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "platform/port_io_linux.h"

namespace platform::portio {

bool SetArbitrarySpeed(int fd, uint32_t baud, int& err) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) {
    err = errno;
    return false;
  }
  // Input speed bits left 0: the input runs at the output speed.
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER;
  t.c_ispeed = baud;
  t.c_ospeed = baud;
  if (ioctl(fd, TCSETS2, &t) != 0) {
    err = errno;
    return false;
  }
  return true;
}

bool ReadTtySpeed(int fd, uint32_t& baud, int& err) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) {
    err = errno;
    return false;
  }
  baud = t.c_ospeed;
  return true;
}

}  // namespace platform::portio
