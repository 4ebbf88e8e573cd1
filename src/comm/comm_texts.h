/*
 * Holds the port layer's message texts in two sets: wide strings that WithCode joins with a
 * decimal error code to make IOComm's LastError and the message shown to the user, and narrow
 * strings that make up the diagnostic lines on standard error. The network open passes the two
 * address hints to portdiag::ConnectFailed.
 */
#pragma once
// Texts of the port layer, spelled as the user and the callers must see them.
#include "common/text.h"

namespace commtext {

// IOComm::Open appends PlatformError through WithCode: an error of 2 gives "…GetLastError()
// returned: 2" as LastError.
inline constexpr char16_t kOpenFailed[] = u"IOComm::Open() failed, GetLastError() returned: ";
inline constexpr char16_t kSetCommConfigFailed[] =
    u"SetCommConfig(IOHandle, ....) failed, GetLastError() returned: ";
inline constexpr char16_t kInputFailed[] = u"IOComm::Input() failed, GetLastError() returned: ";
inline constexpr char16_t kStatusFailed[] = u"IOComm::InputPending(): ClearCommError() failed";

// "<what>" followed by the error code in decimal.
inline Text WithCode(const char16_t* what, int code) { return Text(what) + DecimalText(code); }

// Diagnostic lines on standard error, "<port> (<device>): <what happened>[: <reason>][; <hint>]".
inline constexpr char kNoSuchPort[] = "no such port";
inline constexpr char kNoPortChosen[] = "no port chosen: give -port:NAME (see --list-ports)";
inline constexpr char kNoUsbPrinter[] = "no USB printer found for this port";
inline constexpr char kCannotOpen[] = "cannot open";
inline constexpr char kCannotConnect[] = "cannot connect";
inline constexpr char kCannotClose[] = "cannot close";
inline constexpr char kLineRefused[] = "the line settings were refused";
inline constexpr char kInUseBy[] = "the port is in use by process ";
inline constexpr char kLockedBy[] = "the port is locked by ";
inline constexpr char kForeignLock[] = "(not a lock file of this system: another program's lock)";
inline constexpr char kNotFollowed[] =
    "not followed: it belongs to another user (only this user's and root's port links are)";
inline constexpr char kHintOthersNode[] = "a FIFO or socket of another user is never opened as a port";
inline constexpr char kHintListPorts[] = "see --list-ports";
// Ends with a space, so the group's name follows directly.
inline constexpr char kHintAddToGroup[] = "add the user to the group ";
inline constexpr char kHintOnlyRoot[] = "only root can open it";
inline constexpr char kHintOnlyOwnerTail[] = " can open it";
inline constexpr char kHintBusy[] = "another program holds the port";
inline constexpr char kHintNotADevice[] = "the name leads to a file, not a device";
// OpenNetwork picks this one when the port number is in range but the host is no IPv4 address, and
// the range hint otherwise.
inline constexpr char kHintNotIpv4[] = "the address must be a dotted IPv4 address";
inline constexpr char kHintPortRange[] = "the port number must be 0 to 65535";

}  // namespace commtext
