#pragma once
// Pieces of the handle-based port devices. Internal to the platform layer.
#include <windows.h>

#include <memory>

#include "platform/port_device.h"
#include "platform/unique_handle_windows.h"

namespace platform::win {

// A device opened with FILE_FLAG_OVERLAPPED: a serial port (the comm functions apply) or a
// parallel, USB printer or driver port.
std::unique_ptr<PortDevice> MakeHandlePortDevice(UniqueHandle handle, bool serial);

// The whole line through the DCB, read back after setting.
bool ApplySerialLineToHandle(HANDLE handle, const SerialLine& line, int& err);

}  // namespace platform::win
