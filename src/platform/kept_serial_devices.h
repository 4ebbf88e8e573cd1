#pragma once
// One walk of the serial devices for many questions. A walk reads every tty's link and the
// udev record of each real one; a short run asks the same questions several times (the port
// list, the run's start record, each open of a COM name), and a station starts many such runs.
#include <cstddef>
#include <vector>

#include "platform/dos_devices.h"

namespace platform {

// While one is in force (they nest), the first walk answers every later question. Without
// one, each question walks again.
class KeptSerialDevices {
 public:
  KeptSerialDevices();
  ~KeptSerialDevices();
  KeptSerialDevices(const KeptSerialDevices&) = delete;
  KeptSerialDevices& operator=(const KeptSerialDevices&) = delete;
};

// The serial devices found (see DetectSerialDevices), kept or walked.
std::vector<SerialDeviceInfo> SerialDevices();

// Drops a kept walk, so that the next question walks again: a kept device may have gone (a
// printer that reset came back under another name). false when nothing was kept.
bool ForgetKeptSerialDevices();

// The walks this process has made: the seam tests count them through.
size_t SerialDeviceWalks();

}  // namespace platform
