#pragma once
// The number of descriptors a process may hold: a line run holds two pipes per running child.
#include <cstddef>

namespace platform {

// Raises the soft limit of open descriptors to the hard one; answers the soft limit now in
// force (0 when the system sets none this program could read).
size_t RaiseDescriptorLimit();

}  // namespace platform
