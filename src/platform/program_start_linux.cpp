#include "platform/program_start.h"

namespace platform {

// Arguments and the terminal are UTF-8 already.
void StartProgram(int& /*argc*/, char**& /*argv*/) {}

}  // namespace platform
