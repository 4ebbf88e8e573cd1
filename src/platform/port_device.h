#pragma once
// Open printer ports as the port layer sees them: a device (tty, printer device node, FIFO,
// socket file) or a TCP connection, with read and write calls that carry their own waits.
// Every failure answers false and leaves the errno in `err`.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

enum class Parity : uint8_t { None, Odd, Even, Mark, Space };

// What termios can express of a serial line configuration.
struct SerialLine {
  uint32_t baud = 9600;
  uint8_t dataBits = 8;  // 5..8
  Parity parity = Parity::None;
  bool twoStopBits = false;
  bool ctsRtsFlow = false;  // CRTSCTS
  bool xonOutput = false;   // IXON: output stops on a received XOFF
  bool xonInput = false;    // IXOFF: the kernel sends XOFF/XON for input
  bool dtrOn = true;        // line states; refused by a pty (ENOTTY), which is not a failure
  bool rtsOn = true;
};

// Read waits, in the manner of Windows serial timeouts.
struct ReadWait {
  uint32_t totalMs = 0;     // the longest the read may take; 0: no limit
  uint32_t intervalMs = 0;  // once a byte has arrived, a gap this long ends the read; 0: none
  bool returnOnFirstData = false;  // end as soon as any bytes are there (sockets, USB, drivers)
};

// Modem status bits, Windows values.
inline constexpr uint32_t kModemCts = 0x10;
inline constexpr uint32_t kModemDsr = 0x20;
inline constexpr uint32_t kModemRing = 0x40;
inline constexpr uint32_t kModemRlsd = 0x80;

class PortDevice {
 public:
  virtual ~PortDevice() = default;

  // One read of at most `size` bytes: waits as `wait` says and reports what arrived in `got`
  // (possibly 0 when the wait ran out, which is not a failure). A peer that has closed the
  // connection answers false with ECONNRESET (EIO for a tty that was hung up, such as a pty
  // whose master closed); bytes that arrived before the close are delivered first.
  virtual bool Read(uint8_t* buffer, size_t size, const ReadWait& wait, size_t& got, int& err) = 0;
  // One write: waits up to `timeoutMs` (0: no limit) for the device to take the bytes and
  // reports how many it took in `written` (possibly fewer than `size`, possibly 0 when the
  // wait ran out, which is not a failure). Never raises SIGPIPE.
  virtual bool Write(const uint8_t* bytes, size_t size, uint32_t timeoutMs, size_t& written,
                     int& err) = 0;

  // Serial lines only (ENOTTY elsewhere). Applies the whole configuration at once and reads
  // it back; a difference is a failure (EINVAL). A pty holds 8 data bits without parity
  // whatever is asked (it has no line), so those two are not compared there.
  virtual bool ApplySerialLine(const SerialLine& line, int& err) = 0;
  // Bytes written but not yet taken by the other end: on a tty the output queue (TIOCOUTQ;
  // a pty has none), on a TCP socket the bytes unsent or unacknowledged (SIOCOUTQ, or what
  // the Windows TCP statistics tell). Devices that keep no such count fail with ENOTTY,
  // EINVAL or EOPNOTSUPP: then nothing is known, which is not the same as an empty queue.
  virtual bool OutputQueueBytes(uint32_t& bytes, int& err) = 0;
  // A failure of the connection that no read or write has reported yet, in `failure` (0 when
  // there is none): a socket's pending error (SO_ERROR, which this query clears), a reset
  // peer (ECONNRESET), a tty that was hung up (EIO). Does not wait. False only when the query
  // itself fails.
  virtual bool PendingFailure(int& failure, int& err) = 0;
  // Modem status as Windows bits (TIOCMGET).
  virtual bool ModemStatus(uint32_t& bits, int& err) = 0;

  // Closes the device; the destructor closes too, but this reports the outcome.
  virtual bool Close(int& err) = 0;
  // Closes so that bytes still on their way are dropped, never delivered later: a TCP
  // connection is reset. Devices without such a queue close as Close() does.
  virtual bool CloseDiscarding(int& err) { return Close(err); }
};

enum class Sharing { Exclusive, Shared };

// Opens a device path for reading and writing, non-blocking underneath. Only character
// devices, FIFOs and sockets are opened (EINVAL for a regular file or directory). A tty is
// put into raw mode with its speed kept. Exclusive: TIOCEXCL (ttys) and flock(LOCK_EX|LOCK_NB);
// a port held by another program fails with EBUSY.
std::unique_ptr<PortDevice> OpenDevice(const std::string& path, Sharing sharing, int& err);

// Parses a dotted IPv4 address ("127.0.0.1") into network byte order.
bool ParseIpv4(const std::string& text, uint32_t& addressNetworkOrder);
// Connects a TCP socket (SO_REUSEADDR set). Waits at most `timeoutMs` for the connection.
// `queueLimitBytes` (0: the system's own): about how many bytes a write may leave unsent or
// unacknowledged before the next write has to wait, so that what the peer took stays known
// and an abort leaves little behind.
std::unique_ptr<PortDevice> ConnectTcp(uint32_t addressNetworkOrder, uint16_t port,
                                       uint32_t timeoutMs, int& err, uint32_t queueLimitBytes = 0);

}  // namespace platform
