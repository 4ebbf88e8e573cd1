#pragma once
// A line run's child has no console whose Ctrl-C could reach it: its parent hands each
// interrupt on by releasing a semaphore the child inherits, named by its handle value in this
// environment variable. One release is one abort request. Internal to the platform layer.
namespace platform::win {

inline constexpr wchar_t kAbortHandleVariable[] = L"FWDL_ABORT_HANDLE";

}  // namespace platform::win
