// The maker's USB virtual serial ports and the USB printer-class interfaces, from device
// setup and the registry keys it keeps for them.
#include <windows.h>

#include <cfgmgr32.h>
#include <initguid.h>
#include <setupapi.h>

#include <new>
#include <string>
#include <vector>

#include "platform/port_records_windows.h"
#include "platform/registry_windows.h"

namespace platform {

namespace {

// GUID_DEVINTERFACE_USBPRINT
DEFINE_GUID(kUsbPrintInterfaceClass, 0x28d78fad, 0x5a12, 0x11d1, 0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2);

// The trailing backslash lets a device class GUID be appended directly to this path.
constexpr wchar_t kDeviceClassesKey[] = L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\";

// Converts element by element with no encoding step.
Text FromWide(const std::wstring& text) { return Text(text.begin(), text.end()); }

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  // CompareStringOrdinal with TRUE compares ordinally and ignores case, so "com7" passes the "COM"
  // check. It only looks at the prefix's length of `text`, which the size check guarantees is
  // present.
  return text.size() >= prefix.size() &&
         CompareStringOrdinal(text.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                              static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

// A device information set, released on every way out.
class DeviceSet {
 public:
  // The handle may be INVALID_HANDLE_VALUE. Valid() reports this, and in that case the destructor
  // releases nothing.
  explicit DeviceSet(HDEVINFO set) : set_(set) {}
  ~DeviceSet() {
    if (Valid()) SetupDiDestroyDeviceInfoList(set_);
  }
  // Copying is disabled, so the list is destroyed exactly once.
  DeviceSet(const DeviceSet&) = delete;
  DeviceSet& operator=(const DeviceSet&) = delete;
  bool Valid() const { return set_ != INVALID_HANDLE_VALUE; }
  HDEVINFO Handle() const { return set_; }

 private:
  HDEVINFO set_;
};

// "COM7" -> 7; nullopt for anything else.
std::optional<uint32_t> ComNumber(const std::wstring& portName) {
  // A bare "COM" is rejected by the length check.
  if (portName.size() < 4 || !StartsWithNoCase(portName, L"COM")) return std::nullopt;
  uint32_t number = 0;
  for (size_t i = 3; i < portName.size(); ++i) {
    // The guard runs before each multiply, so number stays at most 1000009 and never overflows.
    // "COM12x" gives nullopt.
    if (portName[i] < L'0' || portName[i] > L'9' || number > 100000) return std::nullopt;
    number = number * 10 + static_cast<uint32_t>(portName[i] - L'0');
  }
  return number;
}

// The port number registered for an interface: its class key (the path from its first "{"),
// then the path with backslashes as "#", its "#" subkey and "Device Parameters".
std::optional<uint32_t> RegisteredPortNumber(const std::wstring& devicePath) {
  const size_t brace = devicePath.find(L'{');
  // A path that begins with a brace has no device part in front of the class, so there is nothing
  // to look up.
  if (brace == 0) return std::nullopt;
  const std::wstring classPart = brace == std::wstring::npos ? devicePath : devicePath.substr(brace);
  const RegistryKey classKey(HKEY_LOCAL_MACHINE, kDeviceClassesKey + classPart);
  if (!classKey.Valid()) return std::nullopt;
  std::wstring interfaceKey = devicePath;
  for (auto& c : interfaceKey)
    if (c == L'\\') c = L'#';
  const RegistryKey parameters(classKey.Handle(), interfaceKey + L"\\#\\Device Parameters");
  if (!parameters.Valid()) return std::nullopt;
  if (auto number = parameters.Number(L"Port Number")) return *number;
  return std::nullopt;
}

}  // namespace

std::vector<std::optional<uint32_t>> UsbVirtualComPorts(const Text& instancePrefix) {
  std::vector<std::optional<uint32_t>> instances;
  // Every instance the registry holds, plugged in or not, as the port list always offered.
  const DeviceSet set(SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_ALLCLASSES));
  if (!set.Valid()) return instances;
  // The added backslash keeps prefix "USB\VID_1&PID_2" from matching an instance of
  // "USB\VID_1&PID_23".
  const std::wstring prefix = std::wstring(instancePrefix.begin(), instancePrefix.end()) + L"\\";
  for (DWORD i = 0;; ++i) {
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    if (!SetupDiEnumDeviceInfo(set.Handle(), i, &device)) break;
    wchar_t id[MAX_DEVICE_ID_LEN] = {};
    // An instance whose ID cannot be read is skipped and adds no entry.
    if (!SetupDiGetDeviceInstanceIdW(set.Handle(), &device, id, MAX_DEVICE_ID_LEN, nullptr)) continue;
    if (!StartsWithNoCase(id, prefix)) continue;

    std::optional<uint32_t> number;
    const HKEY opened = SetupDiOpenDevRegKey(set.Handle(), &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (opened != INVALID_HANDLE_VALUE) {
      const RegistryKey parameters(opened);
      // The per-interface value wins; otherwise the number comes from PortName, such as "COM7". An
      // instance with neither value is still listed as nullopt, so the result holds one entry per
      // matching instance.
      if (auto value = parameters.Number(L"COMPortForInterface0000")) number = *value;
      else if (auto portName = parameters.String(L"PortName")) number = ComNumber(*portName);
    }
    instances.push_back(number);
  }
  return instances;
}

bool UsbPrintInterfaces(std::vector<UsbPrintInterface>& found) {
  found.clear();
  const DeviceSet set(
      SetupDiGetClassDevsW(&kUsbPrintInterfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  if (!set.Valid()) return false;
  for (DWORD i = 0;; ++i) {
    SP_DEVICE_INTERFACE_DATA data = {};
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInterfaces(set.Handle(), nullptr, &kUsbPrintInterfaceClass, i, &data)) break;
    DWORD size = 0;
    // This call passes no buffer and serves only to learn the required size.
    SetupDiGetDeviceInterfaceDetailW(set.Handle(), &data, nullptr, 0, &size, nullptr);
    std::vector<BYTE> block;
    try {
      // The block holds at least the fixed struct, so cbSize and DevicePath can be written even
      // when the size query reported 0.
      block.assign(size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) ? sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) : size, 0);
    } catch (const std::bad_alloc&) {
      continue;  // this interface is passed over; the next may fit
    }
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(block.data());
    // cbSize must be the fixed struct size, not the block size; the actual buffer length goes in
    // the next call.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    if (!SetupDiGetDeviceInterfaceDetailW(set.Handle(), &data, detail, static_cast<DWORD>(block.size()), nullptr,
                                          &device)) {
      // A detail read that fails adds one entry with detailAvailable set to false and ends the
      // enumeration. Entries found before it are kept.
      UsbPrintInterface unreadable;
      unreadable.detailAvailable = false;
      found.push_back(std::move(unreadable));
      break;
    }
    UsbPrintInterface printer;
    const std::wstring path = detail->DevicePath;
    printer.devicePath = FromWide(path);
    // Builds the port's registry location from the device path.
    printer.portNumber = RegisteredPortNumber(path);
    found.push_back(std::move(printer));
  }
  return true;
}

}  // namespace platform
