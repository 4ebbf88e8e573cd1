/*
 * Translates Windows and Winsock error codes into errno values. Each translation is a single
 * switch in which several codes can share one errno. A Win32 code with no case becomes EINVAL, and
 * a Winsock code with no case becomes EIO. LastErrno and LastSocketErrno read the thread's last
 * error, so they must run right after the failing call, before any other API call replaces it.
 */
#include "platform/win32_errors_windows.h"

#include <winsock2.h>
#include <windows.h>

#include <cerrno>

namespace platform::win {

int ErrnoFromWin32(uint32_t error) {
  switch (error) {
    // Success maps to 0, so a caller can pass through whatever GetLastError returned without
    // checking first.
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_NOT_READY:
      return ENODEV;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
    case ERROR_PIPE_BUSY:
      return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      // Operations a device cannot perform map to ENOTTY, the usual errno for a request the device
      // does not support.
      return ENOTTY;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
    case ERROR_GEN_FAILURE:
    case ERROR_OPERATION_ABORTED:
    case ERROR_CRC:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
      return EIO;
    case ERROR_SEM_TIMEOUT:
    // WAIT_TIMEOUT comes from wait functions rather than I/O, but reads as the same time-out.
    case WAIT_TIMEOUT:
      return ETIMEDOUT;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EINVAL;
  }
}

int ErrnoFromWinsock(int error) {
  switch (error) {
    // A Winsock code of 0 also maps to 0.
    case 0:
      return 0;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET:
    case WSAESHUTDOWN:
      return ECONNRESET;
    case WSAECONNREFUSED:
      return ECONNREFUSED;
    case WSAETIMEDOUT:
      return ETIMEDOUT;
    case WSAEHOSTUNREACH:
      return EHOSTUNREACH;
    case WSAENETUNREACH:
      return ENETUNREACH;
    case WSAENETDOWN:
      return ENETDOWN;
    case WSAEADDRNOTAVAIL:
      return EADDRNOTAVAIL;
    case WSAEADDRINUSE:
      return EADDRINUSE;
    case WSAEACCES:
      return EACCES;
    case WSAENOTCONN:
      return ENOTCONN;
    case WSAEWOULDBLOCK:
      return EWOULDBLOCK;
    case WSAEINPROGRESS:
      return EINPROGRESS;
    case WSAENOBUFS:
      return ENOBUFS;
    case WSAEMFILE:
      return EMFILE;
    case WSAENOTSOCK:
      // An operation on something that is not a socket maps to EBADF, the errno for a bad
      // descriptor.
      return EBADF;
    default:
      return EIO;
  }
}

int LastErrno() { return ErrnoFromWin32(GetLastError()); }
int LastSocketErrno() { return ErrnoFromWinsock(WSAGetLastError()); }

}  // namespace platform::win
