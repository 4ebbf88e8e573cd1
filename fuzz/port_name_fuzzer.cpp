// Feeds arbitrary port names, remembered network endpoints and port directories to the
// classification of names into kinds, the port list, the resolution of USB printer and TCP/IP
// names, the device namespace and the open that ties them together. Devices and connections
// are fakes; the namespace is a temporary folder with com1 and lpt1 pinned.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comm/fake_port_device.h"
#include "comm/io_comm.h"
#include "common/clock.h"
#include "discovery/port_list.h"
#include "platform/dos_devices.h"
#include "support/fake_port_directory.h"
#include "private_namespace.h"

namespace {

Text TextFrom(FuzzedDataProvider& in, size_t maxBytes) {
  return FromUtf8(in.ConsumeRandomLengthString(maxBytes));
}

std::optional<uint32_t> MaybeNumber(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return std::nullopt;
  return in.ConsumeIntegral<uint32_t>();
}

void FillDirectory(FuzzedDataProvider& in, FakePortDirectory& directory) {
  directory.spoolerAvailable = in.ConsumeBool();
  for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 60); n > 0; --n)
    directory.spooler.push_back(TextFrom(in, 24));
  for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 8); n > 0; --n)
    directory.usbSerial.push_back(MaybeNumber(in));
  directory.usbAvailable = in.ConsumeBool();
  for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 4); n > 0; --n)
    directory.usbPrinters.push_back({TextFrom(in, 24), MaybeNumber(in), in.ConsumeBool()});
  directory.tcpIpAvailable = in.ConsumeBool();
  for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 6); n > 0; --n) {
    PortDirectory::TcpIpPort port;
    port.name = TextFrom(in, 24);
    port.portNumber = MaybeNumber(in);
    if (in.ConsumeBool()) port.address = TextFrom(in, 24);
    directory.tcpIp.push_back(port);
  }
}

// Names the namespace would number by looking for serial or parallel devices on this
// machine (every COMn and LPTn but the pinned com1 and lpt1); the target keeps them from
// the namespace so that nothing outside the temporary folder is looked at.
bool ReachesDeviceDetection(const Text& name) {
  Text rest = AsciiLowered(name);
  if (rest.starts_with(u"\\\\.\\")) rest.erase(0, 4);
  if (!rest.empty() && rest.back() == u':') rest.pop_back();
  if (rest == u"com1" || rest == u"lpt1") return false;
  return rest.starts_with(u"com") || rest.starts_with(u"lpt");
}

bool IsRememberedEndpoint(const SettingsStore& settings, const Text& entry) {
  for (int32_t b = 0;; ++b) {
    const Text remembered = ListNetworkPortName(settings, b);
    if (remembered.empty()) return false;
    if (remembered == entry) return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  UsePrivateNamespace();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const Text name = TextFrom(in, 64);
  NetworkPortsBytes networkPorts{};
  const std::vector<uint8_t> raw = in.ConsumeBytes<uint8_t>(networkPorts.size());
  std::copy(raw.begin(), raw.end(), networkPorts.begin());
  FakePortDirectory directory;
  FillDirectory(in, directory);

  SettingsStore settings;
  settings.CopyNetworkPortsIn(networkPorts.data());

  // The port list as the selector asks for it, up to the first empty answer, and its sources
  // one by one. A spooler FILE port never shows; only a remembered endpoint may begin so.
  for (int32_t index = 0; index < 52; ++index) {
    const Text entry = ListPortName(&directory, settings, index);
    if (entry.empty()) break;
    if (StartsWithNoCase(entry, u"FILE") && !IsRememberedEndpoint(settings, entry)) __builtin_trap();
  }
  ListUsbComPortName(&directory, in.ConsumeIntegralInRange<int32_t>(-1, 9));
  ListNetworkPortName(settings, in.ConsumeIntegralInRange<int32_t>(-1, 64));

  // Resolution of the name.
  Text devicePath;
  FindUsbPrinterPath(&directory, name, devicePath);
  UsbPortNumberMatches(&directory, name, devicePath);
  ResolveNetworkPortName(&directory, name);
  if (!ReachesDeviceDetection(name)) {
    std::string path;
    int err = 0;
    platform::ResolveDosDevice(name, path, err);
  }

  // The open: classification, the name's normalisation, resolution, and the remembering of a
  // network endpoint, with every device a fake.
  RecordingClock clock;
  ScopedClock useClock(clock);
  ConfigFailureTolerated = true;
  ResetTransferRecovery();
  auto script = std::make_shared<FakeDeviceScript>();
  IOComm port;
  port.SetSettings(&settings);
  port.SetDirectory(&directory);
  port.OpenDeviceWith = [script](const std::string&, bool, int&) {
    return std::unique_ptr<platform::PortDevice>(new FakePortDevice(script));
  };
  port.ConnectWith = [script](uint32_t, uint16_t, int&) {
    return std::unique_ptr<platform::PortDevice>(new FakePortDevice(script));
  };
  port.Name = name;
  port.ClassifyPort();
  if (!ReachesDeviceDetection(name)) {
    port.Open(name, u"", false);
    port.Close();
  }
  // A remembered list that the open grew still reads back.
  settings.NetworkPortsText();
  return 0;
}
