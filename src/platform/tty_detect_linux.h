#pragma once
// Serial device detection with the UART test injectable, so that the filter can be tried on
// emulated devices whose ports answer no TIOCGSERIAL.
#include <functional>
#include <string>
#include <vector>

#include "platform/dos_devices.h"

namespace platform {

// True when the device node is a port with a UART behind it (TIOCGSERIAL type not unknown).
bool ReportsUart(const std::string& devnode);

using UartTest = std::function<bool(const std::string& devnode)>;
std::vector<SerialDeviceInfo> DetectSerialDevices(const UartTest& hasUart);

}  // namespace platform
