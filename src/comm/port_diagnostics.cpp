/*
 * Builds the port layer's one-line diagnostic texts, mostly of the form "<subject>: <what>:
 * <reason>; <hint>". Subject decides whether the device is shown beside the port name. ReasonText
 * supplies the reason from the errno. OpenHint chooses the hint from the errno, and for a refused
 * open it inspects the node's owner and group through DeviceOwnerOf.
 */
#include "comm/port_diagnostics.h"

#include <cerrno>

#include "comm/comm_texts.h"
#include "common/diagnostics.h"

namespace portdiag {
namespace {

// rfind starting at position 0 can only match at the start, which makes it a prefix test.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string WithHint(std::string line, const std::string& hint) {
  // With an empty hint no "; " separator is added.
  return hint.empty() ? line : line + "; " + hint;
}

std::string Failed(const std::string& port, const std::string& device, const char* what,
                   int err, const std::string& hint) {
  return WithHint(Subject(port, device) + ": " + what + ": " + ReasonText(err), hint);
}

// What would let this user open a node that refused: the group that grants it, else nothing
// short of root (or the owner, for another user's pty).
std::string PermissionHint(const std::string& device, const std::optional<platform::DeviceOwner>& owner) {
  // Without owner data the hint is guessed from the path: any /dev/tty node gets dialout, the
  // printer node families get lp, and anything else gets no hint.
  if (!owner) {
    // A pty belongs to whoever made it; a group would not help there.
    if (StartsWith(device, "/dev/tty")) return commtext::kHintAddToGroup + std::string("dialout");
    if (StartsWith(device, "/dev/usb/lp") || StartsWith(device, "/dev/lp") || StartsWith(device, "/dev/parport"))
      return commtext::kHintAddToGroup + std::string("lp");
    return {};
  }
  // A group with read-write access helps only if it is not root's group; if the user is already in
  // it, no hint is given.
  if (owner->groupReadWrite && !owner->groupIsRoot) {
    // Already in the group and still refused: the group is not what stands in the way.
    return owner->inGroup ? std::string() : commtext::kHintAddToGroup + owner->group;
  }
  // Otherwise only root or the named owner can open the node.
  return owner->ownerIsRoot ? std::string(commtext::kHintOnlyRoot)
                            : "only " + owner->owner + commtext::kHintOnlyOwnerTail;
}

}  // namespace

std::string ShownName(const Text& name) {
  std::string shown = ToUtf8(name);
  // "\\.\COM7" becomes "COM7" and "COM7:" becomes "COM7"; a lone ":" is kept because of the length
  // check.
  if (StartsWith(shown, "\\\\.\\")) shown.erase(0, 4);
  if (shown.size() > 1 && shown.back() == ':') shown.pop_back();
  return shown;
}

std::string Subject(const std::string& port, const std::string& device) {
  return device.empty() || device == port ? port : port + " (" + device + ")";
}

std::string OpenHint(int err, const std::string& device) {
  // The node is examined only for EACCES or EPERM; other errors pass no owner and cause no lookup.
  const bool refused = err == EACCES || err == EPERM;
  return OpenHint(err, device, refused ? platform::DeviceOwnerOf(device) : std::nullopt);
}

std::string OpenHint(int err, const std::string& device, const std::optional<platform::DeviceOwner>& owner) {
  switch (err) {
    case EPERM:
      // Our own refusal: the system answers EACCES for modes.
      if (!StartsWith(device, "/dev/")) return commtext::kHintOthersNode;
      [[fallthrough]];
    case EACCES:
      return PermissionHint(device, owner);
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return commtext::kHintListPorts;
    case EBUSY:
      return commtext::kHintBusy;
    case EINVAL:
      return commtext::kHintNotADevice;
    default:
      return {};
  }
}

std::string NoPortChosen() { return commtext::kNoPortChosen; }

std::string NoSuchPort(const std::string& port) {
  return WithHint(port + ": " + commtext::kNoSuchPort, commtext::kHintListPorts);
}

std::string NoUsbPrinter(const std::string& port) {
  return WithHint(port + ": " + commtext::kNoUsbPrinter, commtext::kHintListPorts);
}

std::string NotFollowed(const std::string& port, const std::string& entry) {
  return Subject(port, entry) + ": " + commtext::kNotFollowed;
}

std::string OpenFailed(const std::string& port, const std::string& device, int err) {
  return Failed(port, device, commtext::kCannotOpen, err, OpenHint(err, device));
}

std::string InUse(const std::string& port, const std::string& device, long holderPid) {
  // A pid of zero or below falls back to a plain open failure with EBUSY, so the busy hint appears
  // instead of a pid.
  if (holderPid <= 0) return OpenFailed(port, device, EBUSY);
  return Subject(port, device) + ": " + commtext::kInUseBy + std::to_string(holderPid);
}

std::string ForeignLock(const std::string& port, const std::string& device, const std::string& lockPath) {
  return Subject(port, device) + ": " + commtext::kLockedBy + lockPath + " " + commtext::kForeignLock;
}

std::string ConnectFailed(const std::string& port, const std::string& endpoint, int err,
                          const std::string& hint) {
  return Failed(port, endpoint, commtext::kCannotConnect, err, hint);
}

std::string LineRefused(const std::string& port, const std::string& device, int err) {
  return Failed(port, device, commtext::kLineRefused, err, {});
}

std::string CloseFailed(const std::string& port, const std::string& device, int err) {
  return Failed(port, device, commtext::kCannotClose, err, {});
}

}  // namespace portdiag
