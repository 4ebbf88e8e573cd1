#pragma once
#include <cstdint>
#include <memory>

#include "link.h"

namespace sim {

// Listens on 127.0.0.1, port chosen by the kernel. Throws std::runtime_error.
std::unique_ptr<Link> MakeTcpLink(uint16_t* port);

}  // namespace sim
