// Filling the port selector on a machine with 10 serial devices, 2 USB printers (one of them
// the maker's composite printer with its virtual serial port) and 10 raw TCP print queues:
// the devices emulated by umockdev, the queues served by a private cupsd. Prints timings.
//
// Run: build/bench/bench_discovery_fill [repetitions]   (re-executes itself under the
// umockdev preload library when started without it)
#if !__has_include("discovery/mock_devices.h")
#include <cstdio>
// Built without the discovery test headers, the benchmark only says how to get them and exits 0.
int main() {
  std::puts("bench_discovery_fill runs on the discovery tests' rigs: configure with FWDL_TESTS=ON");
  return 0;
}
#else
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "discovery/mock_devices.h"
#include "discovery/port_list.h"
#include "discovery/private_cupsd.h"
#include "discovery/system_port_directory.h"
#include "platform/cups_ports_linux.h"
#include "platform/dos_devices.h"
#include "platform/usb_discovery_linux.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double min, median, max;
};

// Times each call on the steady clock and sorts the results. With an even count the median is the
// upper middle: 20 runs give index 10. front() needs at least one run, which main ensures with
// max(1, …).
Figures Measure(int repetitions, const std::function<void()>& run) {
  std::vector<double> ms;
  for (int i = 0; i < repetitions; ++i) {
    const auto start = Clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2], ms.back()};
}

void Print(const char* what, const Figures& f) {
  std::printf("%-58s min %8.2f  median %8.2f  max %8.2f ms\n", what, f.min, f.median, f.max);
}

// Puts each character of list at an even offset of the settings bytes, leaving odd offsets zero.
// It stops while 2*i+1 still fits, so a longer list is cut short. For example, " 127…" puts ' ' at
// byte 0 and '1' at byte 2.
SettingsStore SettingsWithEndpoints(const std::string& list) {
  NetworkPortsBytes bytes{};
  for (size_t i = 0; i < list.size() && 2 * i + 1 < bytes.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(list[i]);
  }
  SettingsStore settings;
  settings.CopyNetworkPortsIn(bytes.data());
  return settings;
}

// The dialog's fill: positions 0..49 until the first empty answer.
std::vector<Text> Fill(PortDirectory& directory, const SettingsStore& settings) {
  std::vector<Text> names;
  for (int32_t k = 0; k < 50; ++k) {
    Text name = ListPortName(&directory, settings, k);
    if (name.empty()) break;
    names.push_back(std::move(name));
  }
  return names;
}

// Asks all 50 positions even after an empty answer, so it also times the positions past the last
// port.
void AskFifty(PortDirectory& directory, const SettingsStore& settings) {
  for (int32_t k = 0; k < 50; ++k) ListPortName(&directory, settings, k);
}

}  // namespace

int main(int argc, char** argv) {
  // Without the preload library, the program re-executes itself with LD_PRELOAD set.
  // DISCOVERY_BENCH_REEXEC marks the second attempt, so a library that cannot load ends the run
  // instead of looping.
  if (!MockDevices::PreloadActive()) {
    if (std::getenv("DISCOVERY_BENCH_REEXEC")) {
      std::fprintf(stderr, "libumockdev-preload.so.0 could not be loaded\n");
      return 1;
    }
    setenv("DISCOVERY_BENCH_REEXEC", "1", 1);
    setenv("LD_PRELOAD", "libumockdev-preload.so.0", 1);
    // The overwrite flag 0 keeps any ASAN_OPTIONS the caller already set.
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 0);
    // Runs the same binary with the same arguments; it returns only on failure.
    execv("/proc/self/exe", argv);
    std::perror("re-executing under the umockdev preload");
    return 1;
  }
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

  ScopedProgramData programData;
  MockDevices devices;
  devices.AddFromDataFile("bench_machine.umockdev");
  std::vector<PrivateCupsd::Queue> queues;
  for (int i = 0; i < 10; ++i) {
    queues.push_back({"queue" + std::to_string(i),
                      "socket://127.0.0.1:" + std::to_string(9100 + i)});
  }
  // Ten queues, queue0 to queue9, on ports 9100 to 9109 of 127.0.0.1.
  PrivateCupsd cupsd(queues);
  // Only the addresses of the first two queues go into the settings.
  const SettingsStore settings = SettingsWithEndpoints(" 127.0.0.1:9100 127.0.0.1:9101");
  SystemPortDirectory directory;

  // This first fill is the reference that every later fill is compared with.
  const std::vector<Text> names = Fill(directory, settings);
  std::printf("ports offered (%zu):", names.size());
  for (const Text& name : names) std::printf(" %s", ToUtf8(name).c_str());
  std::printf("\n\n%d repetitions each\n", repetitions);

  int differing = 0;  // fills whose answers differ from the first one
  Print("fill the selector (questions until the first empty answer)",
        Measure(repetitions, [&] { differing += Fill(directory, settings) != names; }));
  Print("50 questions", Measure(repetitions, [&] { AskFifty(directory, settings); }));
  // The same fill with a PortDirectoryHold alive for its whole duration, one hold per repetition.
  Print("fill the selector under a PortDirectoryHold", Measure(repetitions, [&] {
          PortDirectoryHold hold(&directory);
          differing += Fill(directory, settings) != names;
        }));
  std::printf("fills whose answers differed from the first: %d\n", differing);
  Print("50 questions under a PortDirectoryHold", Measure(repetitions, [&] {
          PortDirectoryHold hold(&directory);
          AskFifty(directory, settings);
        }));
  {
    // The output vectors live outside the lambdas, so every repetition refills the same vector.
    std::vector<Text> spooler;
    Print("  one SpoolerPorts", Measure(repetitions, [&] { directory.SpoolerPorts(spooler); }));
    Print("  one UsbSerialInstances",
          Measure(repetitions, [&] { directory.UsbSerialInstances(); }));
    std::vector<PortDirectory::UsbPrinterInterface> printers;
    Print("  one UsbPrinterInterfaces",
          Measure(repetitions, [&] { directory.UsbPrinterInterfaces(printers); }));
    std::vector<PortDirectory::TcpIpPort> tcpIp;
    Print("  one TcpIpPorts (CUPS query)",
          Measure(repetitions, [&] { directory.TcpIpPorts(tcpIp); }));
    Print("    platform::SerialPortMap", Measure(repetitions, [] { platform::SerialPortMap(); }));
    Print("    platform::DetectSerialDevices",
          Measure(repetitions, [] { platform::DetectSerialDevices(); }));
    Print("    platform::ParallelPortMap",
          Measure(repetitions, [] { platform::ParallelPortMap(); }));
    std::vector<platform::UsbInterface> interfaces;
    Print("    platform::DetectUsbInterfaces", Measure(repetitions, [&] {
            platform::DetectUsbInterfaces("3a7f", "2000", "00", interfaces);
          }));
  }
  Print("open-time resolution of USB002",
        Measure(repetitions, [&] { Text path; FindUsbPrinterPath(&directory, u"USB002", path); }));
  // The name points at the last queue's port, 9109.
  Print("open-time resolution of IP_127.0.0.1_9109",
        Measure(repetitions, [&] { ResolveNetworkPortName(&directory, u"IP_127.0.0.1_9109"); }));

  TempDir scratch;
  // Two unreachable schedulers: a socket path in a fresh temp folder that does not exist, and port
  // 1 on loopback.
  for (const std::string& server : {scratch / "no-scheduler.sock", std::string("127.0.0.1:1")}) {
    ScopedEnv noScheduler("CUPS_SERVER", server);
    std::vector<platform::CupsSocketQueue> none;
    // A leading '/' marks the socket path, which is printed generically rather than in full.
    const std::string what = "no scheduler at " + (server[0] == '/' ? "a missing socket" : server);
    Print(what.c_str(), Measure(repetitions, [&] { platform::ListCupsSocketQueues(none); }));
  }
  return 0;
}
#endif
