#pragma once
#include <atomic>
#include <string_view>

namespace sim {

// Writes every byte to a non-blocking fd, waiting for room; false on an error or once
// `stop` is raised. Sockets are written with send(MSG_NOSIGNAL) so a reset peer is an error,
// not a signal.
bool WriteAll(int fd, std::string_view bytes, const std::atomic<bool>& stop, bool is_socket);

// True when a write to `fd` would take bytes now.
bool WritableNow(int fd);

}  // namespace sim
