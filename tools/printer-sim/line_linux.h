#pragma once
// The line settings of a tty, read with TCGETS2 so that every speed comes out exact.
#include <optional>

#include "printer_sim.h"

namespace sim {

// On a pty master this reports the slave's settings. None when the ioctl fails.
std::optional<LineSettings> ReadLineSettings(int fd);

}  // namespace sim
