#pragma once
// What the system knows of ports, in the shapes the port list and the name resolution read:
// the spooler's ports, the USB virtual serial ports of the maker's printers, the USB printer
// interfaces and the spooler's TCP/IP ports. Realised on udev and CUPS; faked in tests.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"

class PortDirectory {
 public:
  virtual ~PortDirectory() = default;

  // Spooler port names, in the spooler's order, FILE ports included (the caller skips them).
  // false when the spooler's list cannot be had (the list is then empty).
  virtual bool SpoolerPorts(std::vector<Text>& names) = 0;

  // One entry per instance of interface 00 of the maker's composite USB printer (vendor 3a7f,
  // product 2000), in a stable order: the COM number of the tty below it, or nullopt when
  // the instance has none.
  virtual std::vector<std::optional<uint32_t>> UsbSerialInstances() = 0;

  struct UsbPrinterInterface {
    Text devicePath;                    // /dev/usb/lp0
    std::optional<uint32_t> portNumber; // 1 for lp0; nullopt when not known
    bool detailAvailable = true;        // false: its details could not be fetched
  };
  // The present USB printer interfaces, in enumeration order. false when enumeration fails.
  virtual bool UsbPrinterInterfaces(std::vector<UsbPrinterInterface>& found) = 0;

  struct TcpIpPort {
    Text name;                            // IP_10.0.0.5
    std::optional<uint32_t> portNumber;   // nullopt when missing
    std::optional<Text> address;          // nullopt when missing
  };
  // The spooler's TCP/IP ports in registration order. false when there is no such registry.
  virtual bool TcpIpPorts(std::vector<TcpIpPort>& ports) = 0;

  // Whether SpoolerPorts names the spooler's TCP/IP ports (on by default). A list nobody sees
  // may do without them when nothing it is matched against can be one of them: finding them
  // may mean asking a print scheduler, and loading its library. TcpIpPorts always asks.
  virtual void ListTcpIpPorts(bool listed) { (void)listed; }

  // While a hold is in force the directory may answer from one look at the system: filling
  // the selector asks up to 50 questions in a row, and each walks every source again. The
  // answers are the same as without it. Holds nest; use PortDirectoryHold.
  virtual void BeginHold() {}
  virtual void EndHold() {}
};

// Holds `directory` (may be null) for the lifetime of the object.
class PortDirectoryHold {
 public:
  explicit PortDirectoryHold(PortDirectory* directory) : directory_(directory) {
    if (directory_) directory_->BeginHold();
  }
  ~PortDirectoryHold() {
    if (directory_) directory_->EndHold();
  }
  PortDirectoryHold(const PortDirectoryHold&) = delete;
  PortDirectoryHold& operator=(const PortDirectoryHold&) = delete;

 private:
  PortDirectory* directory_;
};
