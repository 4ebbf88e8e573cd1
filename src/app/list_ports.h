#pragma once
// --list-ports: the ports the selector would offer, each with its kind, the Linux device or
// network endpoint an open of it would use, and what udev knows of the device.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/text.h"

class IOComm;

struct ListedPort {
  Text name;
  std::string kind;                  // serial, driver, parallel, network, usb
  std::optional<std::string> device; // /dev/ttyUSB0, /dev/usb/lp0, 10.0.0.5:9100; none: unresolved
  std::string usbId;                 // vendor:product, empty when not known
  std::string manufacturer;
  std::string model;
  std::string serial;
};

// The Linux device or network endpoint an open of `name` would use; none when it maps to
// nothing. The port must not be open.
std::optional<std::string> DeviceOfPort(IOComm& port, const Text& name);

// One entry per name the port list offers (positions 0..49 until the first empty answer),
// names equal ignoring case offered once, as the selector does. Uses the port object's
// directory and settings; the port must not be open (its name and kind are restored).
std::vector<ListedPort> CollectListedPorts(IOComm& port);

// Aligned lines of text (control characters escaped when they go to a terminal), or a JSON
// array of objects with the fields of ListedPort (an empty text as null).
void WritePortTable(const std::vector<ListedPort>& ports, std::ostream& out, bool toTerminal = false);
void WritePortJson(const std::vector<ListedPort>& ports, std::ostream& out);

// --list-ports [--json]: writes the list to `out` (a terminal when toTerminal); answers the exit status (0).
int ListPorts(IOComm& port, bool json, std::ostream& out, bool toTerminal = false);
