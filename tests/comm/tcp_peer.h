#pragma once
// A printer stand-in on 127.0.0.1: listens on a port the kernel picks and talks over the
// one connection it accepts.
#include <cstdint>
#include <string>

#include "common/text.h"

class LoopbackPeer {
 public:
  // receiveBuffer > 0 makes the accepted connection's receive buffer that small.
  explicit LoopbackPeer(int receiveBuffer = 0);
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  uint16_t port() const { return port_; }
  // "127.0.0.1:<port>"
  Text Endpoint() const;

  // Waits for the connection; false when none came.
  bool Accept(int timeoutMs = 2000);
  void Send(const std::string& bytes);
  // Reads until `count` bytes came or `timeoutMs` passed without any; pauseMs between reads.
  std::string Receive(size_t count, int timeoutMs = 2000, int pauseMs = 0);
  // Whether the peer has closed the connection (the next read sees its end).
  bool PeerClosed(int timeoutMs = 2000);
  void CloseListener();

 private:
  int listener_ = -1;
  int connection_ = -1;
  uint16_t port_ = 0;
};
