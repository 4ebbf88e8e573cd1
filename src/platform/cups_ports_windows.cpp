// Standard TCP/IP ports on Windows: a stub that finds none, until the port monitor's
// registry realisation replaces it.
#include "platform/cups_ports_linux.h"

namespace platform {

bool ParseSocketUri(const std::string& /*uri*/, CupsSocketQueue& /*queue*/) { return false; }

bool ListCupsSocketQueues(std::vector<CupsSocketQueue>& found) {
  found.clear();
  return true;
}

}  // namespace platform
