/*
 * Tests the port list the selector shows and the name lookups behind it, all against
 * FakePortDirectory so each source's answers and failures are set by hand. ListPortName merges
 * spooler ports, USB serial COM names and remembered endpoints by position. FindUsbPrinterPath and
 * UsbPortNumberMatches map a USB port name to a printer interface by its port number.
 * ResolveNetworkPortName turns a spooler TCP/IP port name, or a literal endpoint, into host:port.
 */
#include "discovery/port_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/fake_port_directory.h"

namespace {

using Strings = std::vector<std::string>;
using Iface = PortDirectory::UsbPrinterInterface;
using TcpIp = PortDirectory::TcpIpPort;

// What the selector asks: positions 0..49 until the first empty answer.
Strings ListAll(PortDirectory* directory, const SettingsStore& settings) {
  Strings names;
  // An empty name marks the end of the list. The 50 positions bound the walk even if every answer
  // is non-empty.
  for (int32_t k = 0; k < 50; ++k) {
    const Text name = ListPortName(directory, settings, k);
    if (name.empty()) break;
    names.push_back(ToUtf8(name));
  }
  return names;
}

std::vector<Text> Numbered(const char16_t* stem, int count) {
  std::vector<Text> names;
  // Numbers run from 1; Numbered(u"FILE", 3) gives FILE1, FILE2, FILE3.
  for (int i = 1; i <= count; ++i) names.push_back(stem + DecimalText(i));
  return names;
}

TEST(PortList, SourcesInOrderWithFilePortsSkipped) {
  FakePortDirectory dir;
  // Only names beginning with FILE, in any case, are dropped: FILE:, file:x and FiLe go, while
  // FIL: and XFILE stay.
  dir.spooler = {u"COM1:", u"FILE:", u"LPT1:", u"file:x", u"FiLe", u"FIL:", u"XFILE", u"USB001"};
  // USB serial instances follow as COM<number>: in the directory's order, port 0 included. After
  // them come the endpoints, split at runs of spaces, with leading and trailing spaces ignored.
  dir.usbSerial = {7, 0, 12};
  const SettingsStore settings = SettingsWithNetworkPorts(u" 10.0.0.5:9100  10.0.0.6:9100 ");

  EXPECT_EQ(ListAll(&dir, settings),
            (Strings{"COM1:", "LPT1:", "FIL:", "XFILE", "USB001", "COM7:", "COM0:", "COM12:",
                     "10.0.0.5:9100", "10.0.0.6:9100"}));
  // The ten names fill positions 0..9, so 10 and beyond are empty, as is any negative position.
  EXPECT_EQ(ListPortName(&dir, settings, 10), u"");
  EXPECT_EQ(ListPortName(&dir, settings, 1000), u"");
  EXPECT_EQ(ListPortName(&dir, settings, -1), u"");
}

// Each row cuts one source short and shows that the later sources still appear in full.
TEST(PortList, EachSourceEndsOnItsOwn) {
  const SettingsStore endpoints = SettingsWithNetworkPorts(u"10.0.0.5:9100");
  struct Row {
    const char* what;
    bool spoolerOk;
    std::vector<Text> spooler;
    std::vector<std::optional<uint32_t>> usbSerial;
    Strings expected;
  } rows[] = {
      {"spooler failed: its names are not used", false, {u"COM1:"}, {3}, {"COM3:", "10.0.0.5:9100"}},
      {"a record without a name ends the spooler's list", true, {u"COM1:", u"", u"LPT1:"}, {},
       {"COM1:", "10.0.0.5:9100"}},
      {"an instance without a port ends the USB source", true, {}, {5, std::nullopt, 6},
       {"COM5:", "10.0.0.5:9100"}},
      {"first instance without a port: none offered", true, {}, {std::nullopt, 5},
       {"10.0.0.5:9100"}},
      {"nothing anywhere but the endpoint", true, {}, {}, {"10.0.0.5:9100"}},
  };
  for (const Row& row : rows) {
    FakePortDirectory dir;
    dir.spoolerOk = row.spoolerOk;
    dir.spooler = row.spooler;
    dir.usbSerial = row.usbSerial;
    EXPECT_EQ(ListAll(&dir, endpoints), row.expected) << row.what;
  }
}

// The 50 positions count records walked, not names shown. Skipped FILE records still use up
// positions, and once all 50 are spent the later sources get none.
TEST(PortList, FiftyItemsWalkedEndTheUsbAndNetworkSources) {
  const SettingsStore endpoints = SettingsWithNetworkPorts(u"10.0.0.5:9100 10.0.0.6:9100");
  {
    // 48 records (half of them FILE ports, skipped but counted) leave room for two more.
    FakePortDirectory dir;
    for (int i = 0; i < 24; ++i) {
      dir.spooler.push_back(u"LPT" + DecimalText(i + 1) + u":");
      dir.spooler.push_back(u"FILE" + DecimalText(i) + u":");
    }
    dir.usbSerial = {1, 2, 3};
    const Strings names = ListAll(&dir, endpoints);
    // LPT1: to LPT24: plus COM1: and COM2: use the last of the 50 positions, so COM3: and both
    // endpoints are never reached.
    ASSERT_EQ(names.size(), 26u);
    EXPECT_EQ(names[23], "LPT24:");
    EXPECT_EQ(names[24], "COM1:");
    EXPECT_EQ(names[25], "COM2:");
  }
  {
    FakePortDirectory dir;
    dir.spooler = Numbered(u"FILE", 49);
    dir.spooler.push_back(u"COM9:");
    dir.usbSerial = {1};
    // The 49 FILE records and COM9: take all 50 positions, so the USB instance and the endpoints
    // are never reached.
    EXPECT_EQ(ListAll(&dir, endpoints), (Strings{"COM9:"}));
  }
  {
    // USB instances count too: 49 of them leave one place for an endpoint.
    FakePortDirectory dir;
    for (uint32_t i = 1; i <= 49; ++i) dir.usbSerial.push_back(i);
    const Strings names = ListAll(&dir, endpoints);
    ASSERT_EQ(names.size(), 50u);
    EXPECT_EQ(names[48], "COM49:");
    EXPECT_EQ(names[49], "10.0.0.5:9100");
  }
}

TEST(PortList, WithoutDirectoryOnlyEndpoints) {
  const SettingsStore settings = SettingsWithNetworkPorts(u" 10.0.0.5:9100");
  // With no directory, the spooler and USB sources give nothing and only the remembered endpoints
  // are listed. Default settings hold none, so the list is empty.
  EXPECT_EQ(ListAll(nullptr, settings), (Strings{"10.0.0.5:9100"}));
  EXPECT_EQ(ListUsbComPortName(nullptr, 0), u"");
  EXPECT_EQ(ListAll(nullptr, SettingsStore()), Strings{});
}

TEST(PortList, UsbComPortNames) {
  FakePortDirectory dir;
  // ListUsbComPortName indexes instances directly and leaves out the colon. The instance without a
  // port gives an empty name only at its own index, and COM4 is still found at index 3.
  dir.usbSerial = {0, 12, std::nullopt, 4};
  EXPECT_EQ(ListUsbComPortName(&dir, 0), u"COM0");
  EXPECT_EQ(ListUsbComPortName(&dir, 1), u"COM12");
  EXPECT_EQ(ListUsbComPortName(&dir, 2), u"");
  EXPECT_EQ(ListUsbComPortName(&dir, 3), u"COM4");
  EXPECT_EQ(ListUsbComPortName(&dir, 4), u"");
  EXPECT_EQ(ListUsbComPortName(&dir, -1), u"");
}

TEST(PortList, NetworkEntriesSplitAtSpaces) {
  const Text longHost = u"printer-in-the-far-corner-of-the-third-floor.example.net:9100";
  // At least 50 characters, so the check below shows an entry is not cut at that length.
  ASSERT_GE(longHost.size(), 50u);
  const SettingsStore settings = SettingsWithNetworkPorts(u"  a:1   " + longHost + u" b:2");
  EXPECT_EQ(ListNetworkPortName(settings, 0), u"a:1");
  EXPECT_EQ(ListNetworkPortName(settings, 1), longHost);  // offered whole, not cut
  EXPECT_EQ(ListNetworkPortName(settings, 2), u"b:2");
  EXPECT_EQ(ListNetworkPortName(settings, 3), u"");
  EXPECT_EQ(ListNetworkPortName(settings, -1), u"");
  // A list of nothing but spaces has no entries.
  EXPECT_EQ(ListNetworkPortName(SettingsWithNetworkPorts(u"   "), 0), u"");
}

TEST(UsbPrinterPath, PortNumberFromTheNameEnd) {
  FakePortDirectory dir;
  // Each Iface is a path and a port number. The lp7 interface has no number, so no name can reach
  // it.
  dir.usbPrinters = {Iface{u"/dev/usb/lp1", 2}, Iface{u"/dev/usb/lp0", 1},
                     Iface{u"/dev/usb/lp7", std::nullopt}, Iface{u"/dev/usb/lp11", 12},
                     Iface{u"/dev/usb/lpX", 0}};
  struct Row {
    const char16_t* name;
    const char16_t* path;  // nullptr: no match
  } rows[] = {
      {u"USB001", u"/dev/usb/lp0"}, {u"USB002", u"/dev/usb/lp1"}, {u"USB012", u"/dev/usb/lp11"},
      {u"usb1", u"/dev/usb/lpX"},   {u"USB 12", u"/dev/usb/lp11"}, {u"USB003", nullptr},
      {u"USBabc", u"/dev/usb/lpX"}, {u"U", u"/dev/usb/lpX"},       {u"USB-02", nullptr},
      {u"USB1012", u"/dev/usb/lp11"},
  };
  for (const Row& row : rows) {
    Text path;
    const bool found = FindUsbPrinterPath(&dir, row.name, path);
    EXPECT_EQ(found, row.path != nullptr) << ToUtf8(row.name);
    if (row.path) {
      EXPECT_EQ(path, row.path) << ToUtf8(row.name);
    }
    // UsbPortNumberMatches gives the same answer as the lookup: true only for names that resolve
    // to /dev/usb/lp0.
    EXPECT_EQ(UsbPortNumberMatches(&dir, row.name, u"/dev/usb/lp0"),
              row.path && Text(row.path) == u"/dev/usb/lp0")
        << ToUtf8(row.name);
  }
}

TEST(UsbPrinterPath, FailuresEndTheSearch) {
  Text path;
  EXPECT_FALSE(FindUsbPrinterPath(nullptr, u"USB001", path));

  FakePortDirectory gone;
  // A failed interface query gives no match, even though the list it copied out would match.
  gone.usbPrintersOk = false;
  gone.usbPrinters = {Iface{u"/dev/usb/lp0", 1}};
  EXPECT_FALSE(FindUsbPrinterPath(&gone, u"USB001", path));
  EXPECT_FALSE(UsbPortNumberMatches(&gone, u"USB001", u"/dev/usb/lp0"));

  // Details that cannot be fetched end the search, even when a later interface would match.
  FakePortDirectory broken;
  // The false third field marks an interface whose details could not be fetched. USB002 still
  // resolves, because lp1 comes before that entry.
  broken.usbPrinters = {Iface{u"/dev/usb/lp1", 2}, Iface{u"", std::nullopt, false},
                        Iface{u"/dev/usb/lp0", 1}};
  EXPECT_TRUE(FindUsbPrinterPath(&broken, u"USB002", path));
  EXPECT_EQ(path, u"/dev/usb/lp1");
  EXPECT_FALSE(FindUsbPrinterPath(&broken, u"USB001", path));

  FakePortDirectory none;
  // An empty interface list finds nothing.
  EXPECT_FALSE(FindUsbPrinterPath(&none, u"USB001", path));
  EXPECT_FALSE(UsbPortNumberMatches(&none, u"USB001", u"/dev/usb/lp9"));
}

TEST(NetworkPortResolution, Table) {
  FakePortDirectory dir;
  // Each record is a name, a port number and an address. A record missing either of the last two
  // resolves to nothing, and the empty-named record is never matched, not even by an empty name.
  dir.tcpIp = {
      TcpIp{u"IP_192.168.0.20", 9100, Text(u"192.168.0.20")},
      TcpIp{u"IP_10.0.0.1", 9100, Text(u"10.0.0.1")},
      TcpIp{u"IP_10.0.0.12", 9101, Text(u"10.0.0.12")},
      TcpIp{u"IP_big", 65536u + 9100u, Text(u"10.0.0.7")},
      TcpIp{u"IP_wrapped", 70000, Text(u"10.0.0.8")},
      TcpIp{u"IP_nameonly", 9100, std::nullopt},
      TcpIp{u"IP_noport", std::nullopt, Text(u"10.0.0.9")},
      TcpIp{u"", 1, Text(u"10.9.9.9")},
  };
  struct Row {
    const char16_t* name;
    const char16_t* expected;
  } rows[] = {
      {u"IP_192.168.0.20", u"192.168.0.20:9100"},
      {u"IP_10.0.0.12", u"10.0.0.12:9101"},      // equal name wins over an earlier prefix
      {u"IP_10.0.0.1", u"10.0.0.1:9100"},
      {u"IP_10.0.0.1_9105", u"10.0.0.1:9100"},   // otherwise the registered name may begin it
      {u"IP_10.0.0", u""},                       // a shorter name does not match
      {u"ip_10.0.0.1", u""},                     // the test is case-sensitive
      {u"IP_big", u"10.0.0.7:9100"},             // low 16 bits of the port number
      {u"IP_wrapped", u"10.0.0.8:4464"},
      {u"IP_nameonly", u""},
      {u"IP_noport", u""},
      {u"", u""},
      {u"10.1.1.1:9100", u"10.1.1.1:9100"},
      {u"0", u"0"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ToUtf8(ResolveNetworkPortName(&dir, row.name)), ToUtf8(row.expected))
        << ToUtf8(row.name);
  }
}

TEST(NetworkPortResolution, DigitLeadingNamesNeedNoDirectory) {
  FakePortDirectory dir;
  // A name that starts with a digit comes back unchanged, without a single question to the
  // directory. It works even with no directory, but any other name needs one.
  EXPECT_EQ(ResolveNetworkPortName(&dir, u"10.1.1.1:9100"), u"10.1.1.1:9100");
  EXPECT_EQ(dir.questions, 0);
  EXPECT_EQ(ResolveNetworkPortName(nullptr, u"9x"), u"9x");
  EXPECT_EQ(ResolveNetworkPortName(nullptr, u"IP_10.0.0.1"), u"");

  FakePortDirectory unavailable;
  // A failed TCP/IP query resolves nothing, even though its copied records would match.
  unavailable.tcpIpOk = false;
  unavailable.tcpIp = {TcpIp{u"IP_10.0.0.1", 9100, Text(u"10.0.0.1")}};
  EXPECT_EQ(ResolveNetworkPortName(&unavailable, u"IP_10.0.0.1"), u"");
}

TEST(NetworkPortResolution, FiveHundredRecordsAtMost) {
  FakePortDirectory dir;
  // With 499 fillers, IP_500th is record 500, the last one read. IP_501st, one past the limit, is
  // not found.
  for (int i = 0; i < 499; ++i) {
    dir.tcpIp.push_back(TcpIp{u"IP_other" + DecimalText(i), 1, Text(u"10.0.0.1")});
  }
  dir.tcpIp.push_back(TcpIp{u"IP_500th", 9100, Text(u"10.0.0.50")});
  dir.tcpIp.push_back(TcpIp{u"IP_501st", 9100, Text(u"10.0.0.51")});
  EXPECT_EQ(ResolveNetworkPortName(&dir, u"IP_500th"), u"10.0.0.50:9100");
  EXPECT_EQ(ResolveNetworkPortName(&dir, u"IP_501st"), u"");
}

}  // namespace
