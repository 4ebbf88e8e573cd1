/*
 * Linux host and user names for the history: gethostname for the station, and the effective uid's
 * passwd entry for the operator.
 */
#include "platform/station_identity.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace platform {

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the buffer keeps a final NUL even when the name is truncated.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string UserName() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    return found->pw_name;
  // A uid without a passwd entry yields its number as text, such as "1000", so the result is never
  // empty.
  return std::to_string(::geteuid());
}

}  // namespace platform
