#pragma once
// A pty pair for the tests: the test holds the master (the printer's end) and a slave
// descriptor of its own, as the simulated printer does, and opens the slave by name.
#include <cstdint>
#include <string>

struct PtyPair {
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  void CloseMaster();
  void WriteToHost(const std::string& bytes) const;
  // Reads what has arrived at the master within `ms`.
  std::string ReadFromHost(int ms) const;

  int master = -1;
  int slave = -1;
  std::string slavePath;
};

// The line settings as the master reports them (the slave's, through termios2).
struct HeldLine {
  uint32_t ospeed = 0;
  bool bother = false;  // speed without a B constant
  int dataBits = 0;
  bool parenb = false, parodd = false, cmspar = false, cstopb = false, crtscts = false;
  bool ixon = false, ixoff = false, icanon = false, echo = false;
  unsigned char vstart = 0, vstop = 0, vmin = 0, vtime = 0;
};
HeldLine ReadHeldLine(int fd);
// Puts the tty into a cooked mode at `baud` (a B constant's rate) to see an open change it.
void SetCooked(int fd, uint32_t baud);
