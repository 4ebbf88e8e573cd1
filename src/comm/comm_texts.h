#pragma once
// Texts of the port layer, spelled as the user and the callers must see them.
#include "common/text.h"

namespace commtext {

inline constexpr char16_t kOpenFailed[] = u"IOComm::Open() failed, GetLastError() returned: ";
inline constexpr char16_t kSetCommConfigFailed[] =
    u"SetCommConfig(IOHandle, ....) failed, GetLastError() returned: ";
inline constexpr char16_t kInputFailed[] = u"IOComm::Input() failed, GetLastError() returned: ";
inline constexpr char16_t kStatusFailed[] = u"IOComm::InputPending(): ClearCommError() failed";

// "<what>" followed by the error code in decimal.
inline Text WithCode(const char16_t* what, int code) { return Text(what) + DecimalText(code); }

}  // namespace commtext
