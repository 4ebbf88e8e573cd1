#pragma once
// The platform interfaces report errno values, so that the texts and hints above them stay
// the same on both systems; Windows error codes are translated here.
#include <cstdint>

namespace platform::win {

int ErrnoFromWin32(uint32_t error);
int ErrnoFromWinsock(int error);
// GetLastError() / WSAGetLastError(), translated.
int LastErrno();
int LastSocketErrno();

}  // namespace platform::win
