#include "protocol/port_label.h"

#include "comm/io_comm.h"
#include "platform/dos_devices.h"

std::string PortLabel(IOComm& port, const std::string& givenName) {
  // The selector lists serial and parallel ports as "COM7:"; the colon is no part of the name.
  std::string userName = givenName;
  if (userName.size() > 1 && userName.back() == ':') userName.pop_back();
  std::string target;
  switch (port.GetKind()) {
    case PortKind::Network:
      target = ToUtf8(port.ResolveNetworkPort(port.GetName()));
      break;
    case PortKind::UsbPrint:
      target = ToUtf8(port.UsbDevicePath);
      break;
    default: {
      int err = 0;
      if (!platform::ResolveDosDevice(port.GetName(), target, err)) target.clear();
      break;
    }
  }
  if (target.empty() || target == userName) return userName;
  return userName + " (" + target + ")";
}
