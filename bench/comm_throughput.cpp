// Throughput of IOComm::Output to a pty reader and a loopback TCP reader, and the CPU cost
// of reads that wait out their timeout. Prints one line per measurement.
//
//   bench_comm_throughput [MiB]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "comm/io_comm.h"
#include "settings/settings_store.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Sums user and system time of the calling thread only (RUSAGE_THREAD). In MeasureOutput that is
// the thread making the Output calls, so the Drain reader's time is left out.
double ThreadCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The same sum for the whole process, so it also covers the reader thread and any thread the port
// runs.
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double SecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Reads `total` bytes from `fd` (or until the peer goes quiet for 5 s).
size_t Drain(int fd, size_t total) {
  // Each read takes whatever is waiting, up to 64 KiB at a time.
  std::vector<char> buffer(1 << 16);
  size_t got = 0;
  while (got < total) {
    pollfd entry{fd, POLLIN, 0};
    // A poll timeout or error ends the drain with a short count rather than a hang; MeasureOutput
    // reports that as INCOMPLETE.
    if (poll(&entry, 1, 5000) <= 0) break;
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    // A peer that closes (read returns 0) or a read error also stops the drain.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

// Creates a private temp folder, points PROGRAMDATA at it and creates Quillmor/dosdevices inside.
// Pin adds symlinks there, and main pins com1, com2 and prn to pty slaves before opening COM1,
// COM2 and PRN.
struct ProgramData {
  ProgramData() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fwdl-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place in the string's buffer; failure ends the program.
    if (!mkdtemp(pattern.data())) std::exit(1);
    path = pattern;
    setenv("PROGRAMDATA", path.c_str(), 1);
    std::filesystem::create_directories(path + "/Quillmor/dosdevices");
  }
  // Removes the whole tree, links included. main declares this object first, so every port opened
  // through it is closed before this runs.
  ~ProgramData() { std::filesystem::remove_all(path); }
  void Pin(const std::string& entry, const std::string& target) const {
    std::filesystem::create_symlink(target, path + "/Quillmor/dosdevices/" + entry);
  }
  std::string path;
};

// The slave's path is what the port opens; the master is where the benchmark reads what the port
// wrote. Both ends stay open for the object's life.
struct Pty {
  Pty() {
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) std::exit(1);
    slavePath = name;
  }
  ~Pty() {
    close(master);
    close(slave);
  }
  int master = -1, slave = -1;
  std::string slavePath;
};

// Sends `data` in blocks of `block` bytes, as the download does, and reports.
void MeasureOutput(const char* what, IOComm& port, const std::string& data, size_t block, int readerFd) {
  size_t received = 0;
  // Draining concurrently keeps Output from stalling on a full pty or socket buffer. received is
  // written only by the thread and read only after join.
  std::thread reader([&] { received = Drain(readerFd, data.size()); });
  const double cpuBefore = ThreadCpuSeconds();
  const double processBefore = ProcessCpuSeconds();
  const auto start = SteadyClock::now();
  bool ok = true;
  // The last block may be shorter: 4 MiB is 4194304 bytes, which makes 209 blocks of 20000 and one
  // of 14304. The loop stops at the first Output that does not return 1.
  for (size_t offset = 0; offset < data.size() && ok; offset += block) {
    const size_t n = std::min(block, data.size() - offset);
    ok = port.Output(reinterpret_cast<const uint8_t*>(data.data() + offset), static_cast<int32_t>(n)) == 1;
  }
  // sendSeconds ends when Output returns. seconds also waits for the reader, so the MB/s figure
  // counts bytes actually delivered.
  const double sendSeconds = SecondsSince(start);
  reader.join();
  const double seconds = SecondsSince(start);
  const double mb = static_cast<double>(data.size()) / 1e6;
  std::printf("%-34s %6.1f MB/s  wall %.3f s (Output %.3f s)  writer CPU %.3f s  process CPU %.3f s  %s\n",
              what, mb / seconds, seconds, sendSeconds, ThreadCpuSeconds() - cpuBefore,
              ProcessCpuSeconds() - processBefore,
              ok && received == data.size() ? "ok" : "INCOMPLETE");
}

// Nothing is ever written to the other end, so each Input waits out its timeout. got sums what
// Input returns, and CPU as a share of wall time shows how much the waiting itself costs.
void MeasureIdleRead(const char* what, IOComm& port, int reads, int32_t size) {
  std::vector<uint8_t> buffer(static_cast<size_t>(size));
  const double cpuBefore = ThreadCpuSeconds();
  const auto start = SteadyClock::now();
  int got = 0;
  for (int i = 0; i < reads; ++i) {
    ResetTransferRecovery();  // an empty driver read counts as failed; keep recovery out of it
    got += port.Input(buffer.data(), size);
  }
  const double seconds = SecondsSince(start);
  const double cpu = ThreadCpuSeconds() - cpuBefore;
  std::printf("%-34s wall %.3f s for %d reads  CPU %.4f s = %.2f%% of wall  %s\n", what, seconds, reads, cpu,
              100.0 * cpu / seconds, got == 0 ? "(nothing read, as expected)" : "UNEXPECTED DATA");
}

// A listening socket on 127.0.0.1, port chosen by the kernel; closed with the object.
class LoopbackListener {
 public:
  // Binding port 0 lets the kernel pick a port, and getsockname reads the choice back. If any step
  // fails, port_ stays 0.
  LoopbackListener() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 1) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~LoopbackListener() {
    if (fd_ >= 0) close(fd_);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  // The kernel never assigns port 0, so 0 marks a failed set-up.
  bool ok() const { return port_ != 0; }
  int fd() const { return fd_; }
  std::string Endpoint() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_;
  uint16_t port_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 4;
  std::string data(mib << 20, '\0');
  uint32_t x = 1;
  // A fixed-seed linear congruential step keeps the top 8 bits of each value, so every run sends
  // the same bytes.
  for (char& c : data) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);

  ProgramData programData;
  SettingsStore settings;
  std::printf("Output of %zu MiB in blocks of 20000 bytes\n", mib);

  {
    Pty pty;
    programData.Pin("com1", pty.slavePath);
    IOComm port;
    port.SetSettings(&settings);
    // Open returns 0 on failure, which ends the benchmark with status 1.
    if (port.Open(u"COM1", u"baud=460800 parity=N data=8 stop=2", false) == 0) return 1;
    port.SetTimeouts(10000, 130);
    MeasureOutput("serial (pty, 460800 set)", port, data, 20000, pty.master);
    port.Close();
  }
  {
    LoopbackListener listener;
    if (!listener.ok()) return 1;
    const std::string endpoint = listener.Endpoint();
    IOComm port;
    port.SetSettings(&settings);
    if (port.Open(FromUtf8(endpoint), u"", false) == 0) return 1;
    // The listen backlog of 1 holds the port's connection until this accept. Its socket is what
    // Drain reads.
    const int connection = accept(listener.fd(), nullptr, nullptr);
    port.SetTimeouts(10000, 130);
    MeasureOutput("network (loopback TCP)", port, data, 20000, connection);
    port.Close();
    close(connection);
  }

  std::printf("Reads that wait out their timeout\n");
  {
    Pty pty;
    programData.Pin("com2", pty.slavePath);
    // COM2 and PRN lead to the same pty slave; the two reads below differ only in the name the
    // port is opened under.
    programData.Pin("prn", pty.slavePath);
    IOComm port;
    port.SetSettings(&settings);
    if (port.Open(u"COM2", u"baud=19200 parity=N data=8 stop=2", false) == 0) return 1;
    port.SetTimeouts(2000, 0);
    MeasureIdleRead("serial, 2000 ms timeout", port, 2, 64);
    port.Close();
    // The same IOComm object is reopened after Close, this time with no SetTimeouts call.
    if (port.Open(u"PRN", u"", false) == 0) return 1;
    MeasureIdleRead("driver port, 3 polls of 35 ms", port, 20, 64);
    port.Close();
  }
  {
    LoopbackListener listener;
    if (!listener.ok()) return 1;
    IOComm port;
    port.SetSettings(&settings);
    if (port.Open(FromUtf8(listener.Endpoint()), u"", false) == 0) return 1;
    // The connection is never accepted and stays in the backlog, so nothing can arrive.
    port.SetTimeouts(2000, 0);
    MeasureIdleRead("network, 2000 ms wait", port, 2, 64);
    port.Close();
  }
  return 0;
}
