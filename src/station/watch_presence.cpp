/*
 * PolledPort turns single query results into arrivals and departures. UsbIdentityOf picks the most
 * lasting identity a USB device offers. UsbPrinterBook keeps, for each identity, its present
 * nodes, job and flash state, and decides whether a node that appears should be flashed.
 */
#include "station/watch_presence.h"

PresenceChange PolledPort::Answered(bool answered) {
  if (answered) {
    misses_ = 0;
    if (present_) return PresenceChange::None;
    present_ = true;
    return PresenceChange::Arrived;
  }
  // An absent port never counts misses. With kMissesUntilGone at 3, the first two misses change
  // nothing and the third reports Left; any answer in between resets the count.
  if (!present_ || ++misses_ < kMissesUntilGone) return PresenceChange::None;
  present_ = false;
  misses_ = 0;
  return PresenceChange::Left;
}

UsbIdentity UsbIdentityOf(const std::string& serial, const std::string& usbPath, const std::string& node) {
  // The prefixes keep a serial, a port path and a node with the same text apart.
  if (!serial.empty()) return {"serial " + serial, true};
  if (!usbPath.empty()) return {"usb port " + usbPath, false};
  return {"node " + node, false};
}

UsbPrinterBook::Verdict UsbPrinterBook::Appeared(const UsbIdentity& identity, const std::string& sysPath,
                                                 uint32_t nowMs, bool& arrived) {
  // The first sighting of an identity creates its record.
  Printer& printer = printers_[identity.text];
  printer.bySerial = identity.bySerial;
  arrived = printer.nodes.empty();
  printer.nodes.insert(sysPath);
  identityOf_[sysPath] = identity.text;
  // Its second interface, or a node that came back while its job runs.
  if (printer.jobRunning || !arrived) return Verdict::StillHere;
  // The same printer after its reset.
  if (printer.flashed && (printer.bySerial || nowMs - printer.leftAtMs <= samePortWindowMs_))
    return Verdict::AlreadyFlashed;
  // A printer that comes back too late is treated as a new one, so its earlier success is
  // forgotten.
  printer.flashed = false;
  return Verdict::Flash;
}

std::optional<std::string> UsbPrinterBook::Disappeared(const std::string& sysPath, uint32_t nowMs) {
  const auto known = identityOf_.find(sysPath);
  // A node that was never seen reports nothing.
  if (known == identityOf_.end()) return std::nullopt;
  const std::string identity = known->second;
  identityOf_.erase(known);
  Printer& printer = printers_[identity];
  printer.nodes.erase(sysPath);
  if (!printer.nodes.empty()) return std::nullopt;
  printer.leftAtMs = nowMs;
  return identity;
}

void UsbPrinterBook::JobStarted(const std::string& identity) { printers_[identity].jobRunning = true; }

void UsbPrinterBook::JobEnded(const std::string& identity, bool flashed) {
  Printer& printer = printers_[identity];
  printer.jobRunning = false;
  printer.flashed = flashed;
}
