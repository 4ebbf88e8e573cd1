// IOComm: the port list and the resolution of USB printer and TCP/IP port names, over the
// port directory.
#include "comm/io_comm.h"
#include "discovery/port_list.h"

namespace {

const SettingsStore& SettingsOrEmpty(const SettingsStore* settings) {
  static const SettingsStore empty;
  return settings ? *settings : empty;
}

}  // namespace

Text IOComm::GetPortName(int32_t index) {
  return ListPortName(Directory, SettingsOrEmpty(Settings), index);
}

Text IOComm::GetUsbComPortName(int32_t index) { return ListUsbComPortName(Directory, index); }

Text IOComm::GetNetworkPortName(int32_t index) {
  return ListNetworkPortName(SettingsOrEmpty(Settings), index);
}

bool IOComm::FindUsbDevicePath() {
  Text path;
  const bool found = FindUsbPrinterPath(Directory, Name, path);
  UsbDevicePath = path;
  return found;
}

bool IOComm::UsbPortNumberMatches(const Text& devicePath) {
  return ::UsbPortNumberMatches(Directory, Name, devicePath);
}

Text IOComm::ResolveNetworkPort(const Text& portName) {
  return ResolveNetworkPortName(Directory, portName);
}
