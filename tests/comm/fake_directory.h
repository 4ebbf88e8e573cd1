#pragma once
// A port directory that reports what the test puts into it.
#include <vector>

#include "discovery/port_directory.h"

class FakeDirectory : public PortDirectory {
 public:
  bool SpoolerPorts(std::vector<Text>& names) override {
    names = spooler;
    return true;
  }
  std::vector<std::optional<uint32_t>> UsbSerialInstances() override { return usbSerial; }
  bool UsbPrinterInterfaces(std::vector<UsbPrinterInterface>& found) override {
    found = usbPrinters;
    return true;
  }
  bool TcpIpPorts(std::vector<TcpIpPort>& ports) override {
    ports = tcpIp;
    return true;
  }

  std::vector<Text> spooler;
  std::vector<std::optional<uint32_t>> usbSerial;
  std::vector<UsbPrinterInterface> usbPrinters;
  std::vector<TcpIpPort> tcpIp;
};
