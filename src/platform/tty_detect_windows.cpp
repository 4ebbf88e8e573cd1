// Serial and parallel port detection on Windows: stubs that find nothing, until the
// spooler and registry realisation replaces them.
#include "platform/dos_devices.h"

namespace platform {

std::vector<SerialDeviceInfo> DetectSerialDevices() { return {}; }
std::vector<std::string> DetectParallelDevices() { return {}; }
std::vector<NumberedDevice> SerialPortMap() { return {}; }
std::vector<NumberedDevice> ParallelPortMap() { return {}; }

}  // namespace platform
