/*
 * Stands in for the port lookups: each query copies back the list the test filled in, and the
 * matching *Available flag decides what the query reports. When spoolerAvailable is false, the
 * spooler query also hands back an empty list.
 */
#pragma once
// A PortDirectory that answers from lists set by the test.
#include <optional>
#include <vector>

#include "discovery/port_directory.h"

class FakePortDirectory : public PortDirectory {
 public:
  std::vector<Text> spooler;
  bool spoolerAvailable = true;
  std::vector<std::optional<uint32_t>> usbSerial;
  std::vector<UsbPrinterInterface> usbPrinters;
  bool usbAvailable = true;
  std::vector<TcpIpPort> tcpIp;
  bool tcpIpAvailable = true;

  bool SpoolerPorts(std::vector<Text>& names) override {
    names = spoolerAvailable ? spooler : std::vector<Text>{};
    return spoolerAvailable;
  }
  // This query has no availability flag; it always returns usbSerial.
  std::vector<std::optional<uint32_t>> UsbSerialInstances() override { return usbSerial; }
  bool UsbPrinterInterfaces(std::vector<UsbPrinterInterface>& found) override {
    found = usbPrinters;
    return usbAvailable;
  }
  bool TcpIpPorts(std::vector<TcpIpPort>& ports) override {
    ports = tcpIp;
    return tcpIpAvailable;
  }
};
