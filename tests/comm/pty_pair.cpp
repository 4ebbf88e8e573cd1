/*
 * Wraps a pseudo-terminal pair: the constructor opens both ends and records the slave's path for
 * the port to open, and the destructor closes both. Send and Receive move bytes through the master
 * only.
 */
#include "comm/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <stdexcept>

PtyPair::PtyPair() {
  char name[128] = {};
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  slavePath_ = name;
}

PtyPair::~PtyPair() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

void PtyPair::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("write to the pty master failed");
    done += static_cast<size_t>(n);
  }
}

// Each poll waits up to timeoutMs afresh, so the limit applies to quiet time, not the whole call;
// a read never asks for more than is still wanted, leaving later bytes in the pty.
std::string PtyPair::Receive(size_t count, int timeoutMs) {
  std::string out;
  char buffer[4096];
  while (out.size() < count) {
    pollfd entry{master_, POLLIN, 0};
    if (poll(&entry, 1, timeoutMs) <= 0) break;
    const ssize_t n = read(master_, buffer, std::min(sizeof buffer, count - out.size()));
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}
