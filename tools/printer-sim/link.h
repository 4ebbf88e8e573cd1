#pragma once
// One side of the wire as the sim's loop sees it: a pty or a TCP listener.
#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "printer_sim.h"

namespace sim {

class Link {
 public:
  virtual ~Link() = default;

  // The fd the host's bytes arrive on; -1 while there is none (TCP between connections,
  // pty after a hang-up).
  virtual int DataFd() const = 0;
  // An fd that becomes readable when the host opens or closes the line; -1 when none.
  virtual int ControlFd() const = 0;

  struct Change {
    int opened = 0;
    int closed = 0;
  };
  // Call when ControlFd() is readable.
  virtual Change OnControlReady() = 0;

  enum class ReadStatus { kData, kNothing, kClosed };
  struct ReadResult {
    ReadStatus status = ReadStatus::kNothing;
    size_t size = 0;
  };
  virtual ReadResult Read(char* buffer, size_t max) = 0;
  // Writes everything, waiting as needed; false on failure or when `stop` is raised.
  virtual bool Write(std::string_view bytes, const std::atomic<bool>& stop) = 0;

  // Settings of the serial line; none on TCP.
  virtual std::optional<LineSettings> Line() const = 0;
  // True while the host holds the line open (pty: as far as inotify tells).
  virtual bool HostPresent() const = 0;
  // Makes the host's further I/O fail.
  virtual void HangUp() = 0;
  // Ends the connection as the printer's own close would; a pty can only hang up.
  virtual void CloseInOrder() { HangUp(); }
  // True when the host's side has room for a few more bytes now.
  virtual bool Writable() const = 0;
};

}  // namespace sim
