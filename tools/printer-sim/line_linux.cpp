// termios2 comes from the kernel's headers, which clash with <termios.h>; this file
// includes only those.
#include "line_linux.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace sim {

// termios2 carries the baud in c_ospeed as a plain number, so nonstandard speeds read back
// exactly. Data-bit sizes other than CS5 to CS7 count as 8.
std::optional<LineSettings> ReadLineSettings(int fd) {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return std::nullopt;
  LineSettings line;
  line.baud = tio.c_ospeed;
  switch (tio.c_cflag & CSIZE) {
    case CS5: line.data_bits = 5; break;
    case CS6: line.data_bits = 6; break;
    case CS7: line.data_bits = 7; break;
    default: line.data_bits = 8; break;
  }
  if (!(tio.c_cflag & PARENB)) {
    line.parity = 'N';
  } else if (tio.c_cflag & CMSPAR) {
    line.parity = (tio.c_cflag & PARODD) ? 'M' : 'S';
  } else {
    line.parity = (tio.c_cflag & PARODD) ? 'O' : 'E';
  }
  line.stop_bits = (tio.c_cflag & CSTOPB) ? 2 : 1;
  line.ixon = (tio.c_iflag & IXON) != 0;
  line.ixoff = (tio.c_iflag & IXOFF) != 0;
  line.crtscts = (tio.c_cflag & CRTSCTS) != 0;
  return line;
}

}  // namespace sim
