#pragma once
// The host side in its plainest form: a pty slave opened with open()/termios, or a TCP
// socket to 127.0.0.1, with reads that wait a bounded time.
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace simtest {

class RawClient {
 public:
  // Opens the slave raw, 8 data bits, no parity, 2 stop bits, at `baud`; `xon` sets IXON.
  static RawClient OpenPty(const std::string& path, uint32_t baud = 19200, bool xon = false);
  static RawClient ConnectTcp(uint16_t port);

  RawClient(RawClient&& other) noexcept;
  RawClient& operator=(RawClient&& other) noexcept;
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  ~RawClient();

  // Writes everything; false on an error (errno kept in LastError()).
  bool Write(const std::string& bytes);
  // Writes what fits within `wait`; the number of bytes written, -1 on an error.
  long WriteSome(const std::string& bytes, std::chrono::milliseconds wait);
  // Reads until `count` bytes came or `wait` passed.
  std::string Read(size_t count, std::chrono::milliseconds wait);
  // Reads until nothing more comes for `quiet`.
  std::string ReadUntilQuiet(std::chrono::milliseconds quiet);
  void Close();
  int LastError() const { return last_error_; }
  int Fd() const { return fd_; }

 private:
  explicit RawClient(int fd, bool socket) : fd_(fd), socket_(socket) {}
  int fd_ = -1;
  bool socket_ = false;
  int last_error_ = 0;
};

// "\x00\x02B" style bytes from a list of numbers.
std::string Bytes(std::initializer_list<int> values);

// What a host sends to a boot loader.
inline const std::string kBootQuery = Bytes({0x00, 0x02, 0x42});
inline const std::string kFlashQuery = Bytes({0x02, 0x45});
inline const std::string kFirmwareQuery = Bytes({0x02, 0x4B});
inline const std::string kRevisionQuery = Bytes({0x05, 0x15});
inline const std::string kReset =
    Bytes({0x1B, 0x79, 0x02, 0x1B, 0x79, 0x08, 0x1B, 0x7E, 0x7E, 0x01, 0x1B, 0x7E, 0x78, 0xFF});

}  // namespace simtest
