#pragma once
// Who flashes where: the station's host name and the operator's user name, for the history.
#include <string>

namespace platform {

// Empty when the system cannot tell.
std::string HostName();
std::string UserName();

}  // namespace platform
