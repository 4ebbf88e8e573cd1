#pragma once
#include <cstdint>
#include <memory>

#include "link.h"

namespace sim {

// Listens on 127.0.0.1 at *port, or at a port the kernel chooses when *port is 0; *port then
// holds the port. Throws std::runtime_error.
std::unique_ptr<Link> MakeTcpLink(uint16_t* port);

}  // namespace sim
