// The spooler's port list and the Standard TCP/IP Port monitor's registry keys.
#include <windows.h>

#include <winspool.h>

#include <array>

#include "platform/port_records_windows.h"
#include "platform/registry_windows.h"

namespace platform {

namespace {

// The reply buffer the port list has always used: a machine whose records do not fit
// offers no spooler port, as before.
constexpr DWORD kSpoolerReplyBytes = 1100;

constexpr wchar_t kTcpIpPortsKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports";

Text FromWide(const wchar_t* text) {
  Text result;
  for (; *text; ++text) result.push_back(static_cast<char16_t>(*text));
  return result;
}

}  // namespace

bool SpoolerPortNames(std::vector<Text>& names) {
  names.clear();
  // PORT_INFO_1 holds pointers, so the buffer is aligned for them.
  alignas(PORT_INFO_1W) std::array<BYTE, kSpoolerReplyBytes> reply{};
  DWORD needed = 0;
  DWORD returned = 0;
  if (!EnumPortsW(nullptr, 1, reply.data(), kSpoolerReplyBytes, &needed, &returned)) return false;
  const auto* records = reinterpret_cast<const PORT_INFO_1W*>(reply.data());
  for (DWORD i = 0; i < returned; ++i) {
    if (!records[i].pName) break;
    names.push_back(FromWide(records[i].pName));
  }
  return true;
}

bool TcpIpMonitorPorts(std::vector<TcpIpMonitorPort>& ports, size_t limit) {
  ports.clear();
  const RegistryKey root(HKEY_LOCAL_MACHINE, kTcpIpPortsKey);
  if (!root.Valid()) return false;
  for (DWORD c = 0; c < limit; ++c) {
    const auto name = root.SubkeyName(c);
    if (!name) break;
    TcpIpMonitorPort port;
    port.name = FromWide(name->c_str());
    const RegistryKey key(root.Handle(), *name);
    if (key.Valid()) {
      if (auto number = key.Number(L"PortNumber")) port.portNumber = *number;
      if (auto address = key.String(L"IPAddress")) port.address = FromWide(address->c_str());
    }
    ports.push_back(std::move(port));
  }
  return true;
}

}  // namespace platform
