#pragma once
// The list of usable port names and the resolution of USB printer and TCP/IP port names,
// over what a PortDirectory reports. IOComm's members of the same names forward here.
#include <cstdint>

#include "common/text.h"
#include "discovery/port_directory.h"
#include "settings/settings_store.h"

// Name at position `index` of the port list (spooler ports without FILE ports, then the USB
// virtual serial ports as "COMn:", then the remembered network endpoints), or empty.
Text ListPortName(PortDirectory* directory, const SettingsStore& settings, int32_t index);
// "COMn" of the USB virtual serial instance at `index`, or empty.
Text ListUsbComPortName(PortDirectory* directory, int32_t index);
// Entry `index` of NetworkPorts split at spaces, or empty.
Text ListNetworkPortName(const SettingsStore& settings, int32_t index);

// The device path of the first present USB printer interface whose port number equals the
// number that ends `portName`; false when there is none.
bool FindUsbPrinterPath(PortDirectory* directory, const Text& portName, Text& devicePath);
// Whether the interface at `devicePath` is registered with the number that ends `portName`.
bool UsbPortNumberMatches(PortDirectory* directory, const Text& portName, const Text& devicePath);
// "address:port" for a TCP/IP port name; a name starting with a digit passes through
// unchanged; empty when it cannot be resolved.
Text ResolveNetworkPortName(PortDirectory* directory, const Text& portName);
