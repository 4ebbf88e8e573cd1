#include "platform/descriptor_limit.h"

namespace platform {

// Kernel handles have no per-process soft limit to raise.
size_t RaiseDescriptorLimit() { return 0; }

}  // namespace platform
