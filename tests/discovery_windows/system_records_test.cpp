// Port discovery against the system's own records under Wine: the spooler's ports, the
// maker's USB virtual serial ports through device setup, the USB printer interfaces and the
// TCP/IP port monitor's keys, written into the prefix's registry by the test.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "discovery/port_list.h"
#include "discovery/system_port_directory.h"
#include "settings/settings_store.h"

namespace {

constexpr wchar_t kSpoolerPorts[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Ports";
constexpr wchar_t kTcpIpPorts[] = L"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports";
constexpr wchar_t kMakerSerial[] = L"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_3A7F&PID_2000&MI_00";
constexpr wchar_t kPrinterDevice[] = L"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1D2A&PID_0002";
constexpr wchar_t kUsbPrintClass[] = L"{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
constexpr wchar_t kDeviceClasses[] = L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\";
constexpr wchar_t kPortsClass[] = L"{4d36e978-e325-11ce-bfc1-08002be10318}";
constexpr wchar_t kPrinterClass[] = L"{36fc9e60-c465-11cf-8056-444553540000}";

void SetNumber(const std::wstring& key, const wchar_t* name, DWORD value) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, REG_DWORD, &value, sizeof value), ERROR_SUCCESS);
}

void SetText(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, REG_SZ, value.c_str(), bytes), ERROR_SUCCESS);
}

void DeleteTree(const std::wstring& key) { RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str()); RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str()); }

// The key device setup keeps for one USB printer interface of the test's device.
std::wstring PrinterInterfaceKey(const std::wstring& serial) {
  std::wstring subkey = L"##?#USB#VID_1D2A&PID_0002#" + serial + L"#" + kUsbPrintClass;
  return kDeviceClasses + std::wstring(kUsbPrintClass) + L"\\" + subkey;
}

// A USB printer interface as device setup registers it, with its spooler port number.
void RegisterPrinterInterface(const std::wstring& serial, DWORD portNumber) {
  const std::wstring instance = std::wstring(kPrinterDevice) + L"\\" + serial;
  SetText(instance, L"ClassGUID", kPrinterClass);
  const std::wstring link = L"\\\\?\\USB#VID_1D2A&PID_0002#" + serial + L"#" + kUsbPrintClass;
  const std::wstring key = PrinterInterfaceKey(serial);
  SetText(key, L"DeviceInstance", L"USB\\VID_1D2A&PID_0002\\" + serial);
  SetText(key + L"\\#", L"SymbolicLink", link);
  SetNumber(key + L"\\#\\Control", L"Linked", 1);
  SetNumber(key + L"\\#\\Device Parameters", L"Port Number", portNumber);
}

class SystemRecords : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The spooler's local monitor lists the values of its Ports key.
    SetText(kSpoolerPorts, L"IP_10.0.0.5", L"");

    const std::wstring tcp = kTcpIpPorts;
    const struct {
      const wchar_t* name;
      DWORD port;
      const wchar_t* address;
    } tcpPorts[] = {
        {L"IP_10.0.0.1", 9100, L"10.0.0.1"},
        {L"IP_10.0.0.12", 9101, L"10.0.0.12"},
        {L"IP_10.0.0.5", 9100, L"10.0.0.5"},
        {L"IP_big", 0x10000 + 9102, L"10.0.0.7"},
        {L"IP_printer.example", 9100, nullptr},  // registered by host name: no address
    };
    for (const auto& port : tcpPorts) {
      SetNumber(tcp + L"\\" + port.name, L"PortNumber", port.port);
      if (port.address) SetText(tcp + L"\\" + port.name, L"IPAddress", port.address);
    }

    // Instances in the registry's order: COM7 by the maker's value, COM9 by the class
    // installer's, then one without a port, which ends the source.
    const std::wstring serial = kMakerSerial;
    SetText(serial + L"\\6&1&0&0000", L"ClassGUID", kPortsClass);
    SetNumber(serial + L"\\6&1&0&0000\\Device Parameters", L"COMPortForInterface0000", 7);
    SetText(serial + L"\\6&2&0&0000", L"ClassGUID", kPortsClass);
    SetText(serial + L"\\6&2&0&0000\\Device Parameters", L"PortName", L"COM9");
    SetText(serial + L"\\6&3&0&0000", L"ClassGUID", kPortsClass);
    SetText(serial + L"\\6&3&0&0000\\Device Parameters", L"Other", L"");
    SetText(serial + L"\\6&4&0&0000", L"ClassGUID", kPortsClass);
    SetNumber(serial + L"\\6&4&0&0000\\Device Parameters", L"COMPortForInterface0000", 11);

    // Enumerated first, registered as port 2.
    RegisterPrinterInterface(L"A1", 2);
    RegisterPrinterInterface(L"B2", 1);
  }

  static void TearDownTestSuite() {
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kSpoolerPorts, L"IP_10.0.0.5");
    DeleteTree(kTcpIpPorts);
    DeleteTree(kMakerSerial);
    DeleteTree(kPrinterDevice);
    DeleteTree(PrinterInterfaceKey(L"A1"));
    DeleteTree(PrinterInterfaceKey(L"B2"));
  }

  std::vector<Text> PortList() {
    std::vector<Text> names;
    for (int i = 0; i < 50; ++i) {
      const Text name = ListPortName(&directory, settings, i);
      if (name.empty()) break;
      names.push_back(name);
    }
    return names;
  }

  SystemPortDirectory directory;
  SettingsStore settings;
};

TEST_F(SystemRecords, PortListTakesTheSpoolerThenTheUsbSerialPorts) {
  std::vector<Text> spooler;
  ASSERT_TRUE(directory.SpoolerPorts(spooler));
  EXPECT_NE(std::find(spooler.begin(), spooler.end(), u"FILE:"), spooler.end());

  const std::vector<Text> list = PortList();
  std::vector<Text> expected;
  for (const Text& name : spooler)
    if (name != u"FILE:") expected.push_back(name);
  expected.push_back(u"COM7:");
  expected.push_back(u"COM9:");
  EXPECT_EQ(list, expected);
  EXPECT_NE(std::find(list.begin(), list.end(), u"IP_10.0.0.5"), list.end());
  EXPECT_NE(std::find(list.begin(), list.end(), u"COM1:"), list.end());
}

TEST_F(SystemRecords, TcpIpNamesResolveFromTheMonitorKeys) {
  const struct {
    const char16_t* name;
    const char16_t* resolved;
  } rows[] = {
      {u"IP_10.0.0.5", u"10.0.0.5:9100"},
      {u"IP_10.0.0.12", u"10.0.0.12:9101"},
      {u"IP_10.0.0.1", u"10.0.0.1:9100"},
      {u"IP_big", u"10.0.0.7:9102"},           // the low 16 bits of the port number
      {u"IP_printer.example", u""},           // no address registered
      {u"IP_10.0.0.99", u""},                 // not registered
      {u"10.1.1.1:9100", u"10.1.1.1:9100"},   // a remembered endpoint as it is
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ResolveNetworkPortName(&directory, row.name), Text(row.resolved)) << ToUtf8(row.name);
  }
}

TEST_F(SystemRecords, UsbPrinterNamesFindTheirInterfaceByPortNumber) {
  Text first;
  Text second;
  ASSERT_TRUE(FindUsbPrinterPath(&directory, u"USB002", first));
  ASSERT_TRUE(FindUsbPrinterPath(&directory, u"USB001", second));
  EXPECT_NE(AsciiLowered(first).find(u"#a1#"), Text::npos) << ToUtf8(first);
  EXPECT_NE(AsciiLowered(second).find(u"#b2#"), Text::npos) << ToUtf8(second);
  EXPECT_TRUE(UsbPortNumberMatches(&directory, u"USB002", first));
  Text none;
  EXPECT_FALSE(FindUsbPrinterPath(&directory, u"USB003", none));
}

}  // namespace
