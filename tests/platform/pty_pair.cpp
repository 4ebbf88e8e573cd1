/*
 * Opens a pseudo-terminal pair whose master stands in for the far end of a port, and keeps both
 * descriptors and the slave's path. WriteToHost and ReadFromHost move bytes through the master,
 * and CloseMaster lets a test hang up that end early. ReadHeldLine and SetCooked read and set line
 * settings through the termios2 ioctls, so speeds without a B constant can be seen and set.
 */
#include "platform/pty_pair.h"

#include <asm/termbits.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>

// <pty.h> would bring in the C library's termios, which clashes with termios2.
extern "C" int openpty(int*, int*, char*, const void*, const void*);
extern "C" char* ptsname(int);

PtyPair::PtyPair() {
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    throw std::runtime_error("openpty failed");
  // The string returned by ptsname is copied into slavePath at once.
  slavePath = ptsname(master);
}

PtyPair::~PtyPair() {
  // Going through CloseMaster means a master that a test already closed is not closed a second
  // time.
  CloseMaster();
  if (slave >= 0) close(slave);
}

void PtyPair::CloseMaster() {
  if (master >= 0) close(master);
  // A value of -1 marks the master as closed, so later calls do nothing.
  master = -1;
}

void PtyPair::WriteToHost(const std::string& bytes) const {
  // The whole buffer must go in one write, or the test fails here.
  ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::string PtyPair::ReadFromHost(int ms) const {
  std::string got;
  pollfd entry{master, POLLIN, 0};
  // Each round waits up to `ms` for new bytes, so the read ends after a quiet spell of `ms` rather
  // than after `ms` in total. It also stops on end of file or a read error.
  while (poll(&entry, 1, ms) > 0) {
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof(buffer));
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

HeldLine ReadHeldLine(int fd) {
  termios2 t{};
  EXPECT_EQ(ioctl(fd, TCGETS2, &t), 0);
  HeldLine held;
  held.ospeed = t.c_ospeed;
  held.bother = (t.c_cflag & CBAUD) == BOTHER;
  switch (t.c_cflag & CSIZE) {
    case CS5: held.dataBits = 5; break;
    case CS6: held.dataBits = 6; break;
    case CS7: held.dataBits = 7; break;
    // CS8 lands here, along with anything else.
    default: held.dataBits = 8; break;
  }
  held.parenb = t.c_cflag & PARENB;
  held.parodd = t.c_cflag & PARODD;
  held.cmspar = t.c_cflag & CMSPAR;
  held.cstopb = t.c_cflag & CSTOPB;
  held.crtscts = t.c_cflag & CRTSCTS;
  held.ixon = t.c_iflag & IXON;
  held.ixoff = t.c_iflag & IXOFF;
  held.icanon = t.c_lflag & ICANON;
  held.echo = t.c_lflag & ECHO;
  held.vstart = t.c_cc[VSTART];
  held.vstop = t.c_cc[VSTOP];
  held.vmin = t.c_cc[VMIN];
  held.vtime = t.c_cc[VTIME];
  return held;
}

void SetCooked(int fd, uint32_t baud) {
  termios2 t{};
  ASSERT_EQ(ioctl(fd, TCGETS2, &t), 0);
  t.c_lflag |= ICANON | ECHO;
  t.c_iflag |= IXON;
  // Both the output speed field and the input speed field (shifted by IBSHIFT) are cleared, so
  // that BOTHER makes c_ospeed the speed that is used.
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER;
  t.c_ispeed = t.c_ospeed = baud;
  t.c_cc[VMIN] = 1;
  ASSERT_EQ(ioctl(fd, TCSETS2, &t), 0);
}
