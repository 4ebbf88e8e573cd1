#pragma once
// Pieces shared by the port devices: an owned descriptor, the waiting read and write loops,
// and the termios work. Internal to the platform layer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/port_device.h"

namespace platform::portio {

// Closes its descriptor when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }
  // Closes now; answers close()'s errno, 0 on success.
  int Reset();

 private:
  int fd_ = -1;
};

// What kind of descriptor a port device holds; it decides which calls apply.
struct FdTraits {
  bool socket = false;     // recv/send with MSG_NOSIGNAL; shut down on close
  bool tty = false;        // termios and modem lines apply
  bool exclusive = false;  // TIOCEXCL was set and is cleared before closing
};

std::unique_ptr<PortDevice> MakeFdPortDevice(UniqueFd fd, FdTraits traits);

// A read in the manner of ReadWait on a non-blocking descriptor.
bool ReadWithWait(int fd, const FdTraits& traits, uint8_t* buffer, size_t size,
                  const ReadWait& wait, size_t& got, int& err);
// Writes until all is taken or `timeoutMs` (0: no limit) has passed.
bool WriteWithWait(int fd, const FdTraits& traits, const uint8_t* bytes, size_t size,
                   uint32_t timeoutMs, size_t& written, int& err);

// What PendingFailure reports for a descriptor: the socket's pending error, else a hang-up
// seen by poll().
bool ReadPendingFailure(int fd, const FdTraits& traits, int& failure, int& err);

// Raw mode with the speed kept: bytes pass unchanged, reads never block in the line discipline.
bool MakeTtyRaw(int fd, int& err);
bool ApplySerialLineToTty(int fd, const SerialLine& line, int& err);
bool ReadModemStatus(int fd, uint32_t& windowsBits, int& err);

// termios2: speeds that have no B constant, and the speed a tty reports (its output speed).
bool SetArbitrarySpeed(int fd, uint32_t baud, int& err);
bool ReadTtySpeed(int fd, uint32_t& baud, int& err);

}  // namespace platform::portio
