#pragma once
// Whether a server listens on a local socket: the window looks before it loads the toolkit,
// which ends the program when its display does not answer.
#include <string>

namespace platform {

// True when a connection to the Unix domain socket at `path` is taken (or waits in its
// queue); a path starting with '@' names an abstract socket. Otherwise `reason` says why not.
bool LocalSocketAccepts(const std::string& path, std::string& reason);

}  // namespace platform
