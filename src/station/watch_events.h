#pragma once
// The station's own lines of the event stream: a printer that arrived at a port or left it.
#include <cstdint>
#include <string>

// {"v":1,"event":"printer_arrived"|"printer_left","t_ms":…,"port":…,"usb_identity":…}, the
// identity only for a USB printer; with its newline.
std::string PresenceEventLine(bool arrived, uint32_t tMs, const std::string& port, const std::string& usbIdentity);
