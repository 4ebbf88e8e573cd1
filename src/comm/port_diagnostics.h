#pragma once
// The diagnostic lines of the port layer: which port failed, the device or endpoint its name
// maps to, the system's reason and a hint where one helps. Hints follow the errno and, for a
// refused open, the node's group (or, when the node cannot be examined, the device's family:
// ttys belong to dialout, printer nodes to lp).
#include <optional>
#include <string>

#include "common/text.h"
#include "platform/device_owner.h"

namespace portdiag {

// The port as the user named it: "COM7" for "\\.\COM7" or "COM7:".
std::string ShownName(const Text& name);
// "<port> (<device>)", or "<port>" alone when there is no device or it reads the same.
std::string Subject(const std::string& port, const std::string& device);
// The hint for a device that did not open with `err`; empty when none helps. The first form
// examines the node.
std::string OpenHint(int err, const std::string& device);
std::string OpenHint(int err, const std::string& device, const std::optional<platform::DeviceOwner>& owner);

// Neither stored nor given: the first run's usual failure.
std::string NoPortChosen();
std::string NoSuchPort(const std::string& port);
std::string NoUsbPrinter(const std::string& port);
// A namespace link (or its folder) of another user, not followed.
std::string NotFollowed(const std::string& port, const std::string& entry);
std::string OpenFailed(const std::string& port, const std::string& device, int err);
// holderPid 0: not known.
std::string InUse(const std::string& port, const std::string& device, long holderPid);
// Something other than a lock file at the port's lock path: another program's lock.
std::string ForeignLock(const std::string& port, const std::string& device, const std::string& lockPath);
std::string ConnectFailed(const std::string& port, const std::string& endpoint, int err,
                          const std::string& hint = {});
std::string LineRefused(const std::string& port, const std::string& device, int err);
std::string CloseFailed(const std::string& port, const std::string& device, int err);

}  // namespace portdiag
