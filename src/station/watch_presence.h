#pragma once
// When a station flashes: a printer is flashed when it arrives, and again only after it has
// gone and a printer is back. Named ports learn this from the boot-loader query, USB printers
// from hot-plug events and their identity.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

enum class PresenceChange { None, Arrived, Left };

// A named port, asked while no job runs on it. A printer that stops answering for this many
// queries in a row has gone; one query without an answer is a busy or resetting printer.
inline constexpr int kMissesUntilGone = 3;

class PolledPort {
 public:
  // The outcome of one query on the idle port.
  PresenceChange Answered(bool answered);
  bool Present() const { return present_; }

 private:
  bool present_ = false;  // a printer arrived and has not gone since (flashed or not)
  int misses_ = 0;
};

// What a USB printer is across resets: its serial number, else the USB port it sits in.
struct UsbIdentity {
  std::string text;       // "serial QM0001", "usb port 1-1.2", "node /dev/usb/lp0"
  bool bySerial = false;
};
UsbIdentity UsbIdentityOf(const std::string& serial, const std::string& usbPath, const std::string& node);

// The USB printers a station has seen. A printer that re-enumerates after its flash (its
// reset) comes back with the same identity and is not flashed again; a printer known only by
// its USB port counts as the same one when it is back within `samePortWindowMs` of leaving
// (a printer swapped in at that port later is a new one).
class UsbPrinterBook {
 public:
  explicit UsbPrinterBook(uint32_t samePortWindowMs) : samePortWindowMs_(samePortWindowMs) {}

  enum class Verdict { Flash, AlreadyFlashed, StillHere };
  // A node of the printer appeared; `arrived` is set when the printer had no node before.
  Verdict Appeared(const UsbIdentity& identity, const std::string& sysPath, uint32_t nowMs, bool& arrived);
  // A node went; the identity whose printer has no node left, nothing while it still has one
  // (or for a node never seen).
  std::optional<std::string> Disappeared(const std::string& sysPath, uint32_t nowMs);
  void JobStarted(const std::string& identity);
  void JobEnded(const std::string& identity, bool flashed);

 private:
  struct Printer {
    std::set<std::string> nodes;  // sysfs paths present now
    bool bySerial = false;
    bool flashed = false;         // its last job succeeded
    bool jobRunning = false;
    uint32_t leftAtMs = 0;
  };
  uint32_t samePortWindowMs_;
  std::map<std::string, Printer> printers_;        // by identity
  std::map<std::string, std::string> identityOf_;  // sysfs path -> identity
};
