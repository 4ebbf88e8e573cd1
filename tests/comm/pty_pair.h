#pragma once
// A pseudo-terminal in the test process: the port opens the slave, the test holds the master
// (and a slave descriptor of its own, so that the port may close and reopen).
#include <cstdint>
#include <string>

class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int master() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }

  // Writes to the master: what the port reads.
  void Send(const std::string& bytes);
  // Reads from the master until `count` bytes came or `timeoutMs` passed without any.
  std::string Receive(size_t count, int timeoutMs = 2000);

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

// The slave's line settings as the master reports them (TCGETS2).
struct LineSeen {
  uint32_t outputSpeed = 0;
  uint32_t inputSpeed = 0;
  int dataBits = 0;
  bool parity = false;
  bool oddParity = false;
  bool stickParity = false;
  bool twoStopBits = false;
  bool crtscts = false;
  bool ixon = false;
  bool ixoff = false;
};
LineSeen ReadLineSettings(int masterFd);
