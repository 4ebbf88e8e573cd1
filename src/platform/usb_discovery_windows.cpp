// USB printer interfaces on Windows: a stub that finds nothing, until the SetupAPI
// realisation replaces it.
#include "platform/usb_discovery_linux.h"

namespace platform {

bool DetectUsbPrinters(std::vector<UsbPrinterNode>& found) {
  found.clear();
  return true;
}

bool DetectUsbInterfaces(const std::string& /*vendorId*/, const std::string& /*productId*/,
                         const std::string& /*interfaceNumber*/, std::vector<UsbInterface>& found) {
  found.clear();
  return true;
}

}  // namespace platform
