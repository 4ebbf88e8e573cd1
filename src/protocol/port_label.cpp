#include "protocol/port_label.h"

#include "comm/io_comm.h"
#include "comm/port_diagnostics.h"

// The port object keeps the device or endpoint of its last open; a job names the port the
// same way the port's own failure lines do.
std::string PortLabel(IOComm& port, const std::string& givenName) {
  return portdiag::Subject(portdiag::ShownName(FromUtf8(givenName)), port.DevicePath);
}
