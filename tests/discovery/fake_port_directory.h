/*
 * Stands in for the machine's port directory. Each override hands back the canned field set by the
 * test, and the bool ones return the matching Ok flag. Every call adds one to questions, whatever
 * it returns, so a test can check that no query was made.
 */
#pragma once
// A PortDirectory that answers from its fields and counts the questions.
#include <optional>
#include <vector>

#include "discovery/port_directory.h"
#include "settings/settings_store.h"

struct FakePortDirectory : PortDirectory {
  bool spoolerOk = true;
  std::vector<Text> spooler;
  std::vector<std::optional<uint32_t>> usbSerial;
  bool usbPrintersOk = true;
  std::vector<UsbPrinterInterface> usbPrinters;
  bool tcpIpOk = true;
  std::vector<TcpIpPort> tcpIp;
  int questions = 0;

  bool SpoolerPorts(std::vector<Text>& names) override {
    ++questions;
    names = spooler;
    return spoolerOk;
  }
  std::vector<std::optional<uint32_t>> UsbSerialInstances() override {
    ++questions;
    return usbSerial;
  }
  bool UsbPrinterInterfaces(std::vector<UsbPrinterInterface>& found) override {
    ++questions;
    found = usbPrinters;
    return usbPrintersOk;
  }
  bool TcpIpPorts(std::vector<TcpIpPort>& ports) override {
    ++questions;
    ports = tcpIp;
    return tcpIpOk;
  }
};

// Settings whose NetworkPorts field holds `list` (UTF-16LE, zero-filled behind it).
inline SettingsStore SettingsWithNetworkPorts(const Text& list) {
  NetworkPortsBytes bytes{};
  // Each UTF-16 unit becomes two bytes, low byte first. The 2 * i + 1 bound cuts a list longer
  // than half the buffer, and the bytes after the list stay zero. For example, u"a:1" fills bytes
  // 0..5 with 'a', 0, ':', 0, '1', 0.
  for (size_t i = 0; i < list.size() && 2 * i + 1 < bytes.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(list[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(list[i] >> 8);
  }
  SettingsStore settings;
  settings.CopyNetworkPortsIn(bytes.data());
  return settings;
}
