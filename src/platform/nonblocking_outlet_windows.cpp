#include "platform/nonblocking_outlet.h"

#include <io.h>

#include <cerrno>

// A line run does not start its children on Windows yet: its events outlet writes as usual.
namespace platform {

NonBlockingOutlet::NonBlockingOutlet(int fd) : fd_(fd) {}
NonBlockingOutlet::~NonBlockingOutlet() = default;

long NonBlockingOutlet::Write(std::string_view bytes, int& err) {
  const int n = ::_write(fd_, bytes.data(), static_cast<unsigned>(bytes.size()));
  if (n >= 0) return n;
  err = errno;
  return -1;
}

bool NonBlockingOutlet::WaitWritable(int) { return true; }

}  // namespace platform
