// A production line in one --ports run: simulated printers on 127.0.0.1 and on ptys linked as
// COM names, all at 115200 baud paced at the line rate, each taking the same image.
//
//   bench_line_run [download] [tcp printers] [pty printers] [KiB]   (default: build/download 16 4 1024)
//
// Prints the total wall time against the slowest single printer of the same run (its child's
// duration in the summary), the CPU time per printer (parent and children together, divided
// by the printers) and the parent's peak RSS (sampled from /proc while it runs).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "printer_sim.h"

extern char** environ;

namespace {

// 115200 baud with the download's serial framing (8 data bits, 2 stop bits: 11 bits a byte);
// the TCP printers take bytes at the same rate.
constexpr double kLineBytesPerSecond = 115200.0 / 11.0;

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// The parent's peak resident set so far, in KiB; 0 once it is gone.
long PeakRssKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// "12.345 s" in the TIME column of each summary row, in seconds.
std::vector<double> RowSeconds(const std::string& summary) {
  std::vector<double> seconds;
  std::istringstream lines(summary);
  std::string line;
  std::getline(lines, line);  // heading
  while (std::getline(lines, line)) {
    const size_t unit = line.rfind(" s");
    const size_t start = line.rfind(' ', unit - 1);
    if (unit == std::string::npos || start == std::string::npos) continue;
    seconds.push_back(std::atof(line.substr(start + 1, unit - start - 1).c_str()));
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string download = argc > 1 ? argv[1] : "build/download";
  const int tcpCount = argc > 2 ? std::atoi(argv[2]) : 16;
  const int ptyCount = argc > 3 ? std::atoi(argv[3]) : 4;
  const size_t kib = argc > 4 ? static_cast<size_t>(std::atol(argv[4])) : 1024;

  const std::filesystem::path work = std::filesystem::temp_directory_path() / ("bench-line-" + std::to_string(getpid()));
  std::filesystem::create_directories(work);
  ::setenv("PROGRAMDATA", work.c_str(), 1);
  ::setenv("CUPS_SERVER", (work / "no-scheduler.sock").c_str(), 1);
  const std::string image = (work / "image.bot").string();
  {
    std::mt19937 random(20240501);
    std::string bytes(kib * 1024, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    std::ofstream(image, std::ios::binary) << bytes;
  }

  std::vector<std::unique_ptr<sim::PrinterSim>> printers;
  std::string ports;
  for (int i = 0; i < tcpCount + ptyCount; ++i) {
    sim::SimConfig config;
    config.keep_bytes = 0;
    // Paced from the start: a TCP printer's receive buffer is sized when it starts listening.
    if (i < tcpCount) config.faults.pace_bytes_per_second = kLineBytesPerSecond;
    else config.faults.pace = true;
    auto printer = std::make_unique<sim::PrinterSim>(config);
    std::string name;
    if (i < tcpCount) {
      name = "127.0.0.1:" + std::to_string(printer->StartTcp());
    } else {
      const int com = i - tcpCount + 1;
      printer->StartPty(work.string(), com);
      name = "COM" + std::to_string(com);
    }
    ports += (ports.empty() ? "" : ",") + name;
    printers.push_back(std::move(printer));
  }

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return 2;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {download, "--ports=" + ports, "-readfile:" + image, "-s", "-flash",
                                   "-verify:2.18", "-exit"};
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const auto begun = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, download.c_str(), &actions, nullptr, pointers.data(), environ) != 0) {
    std::fprintf(stderr, "bench_line_run: cannot run %s\n", download.c_str());
    return 2;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);

  long peakKiB = 0;
  std::thread sampler([&] {
    while (::kill(pid, 0) == 0) {
      const long now = PeakRssKiB(pid);
      if (now == 0) break;
      peakKiB = std::max(peakKiB, now);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const std::string summary = ReadAll(out[0]);
  ::close(out[0]);
  int raw = 0;
  struct rusage usage {};
  ::wait4(pid, &raw, 0, &usage);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  sampler.join();

  const std::vector<double> seconds = RowSeconds(summary);
  double slowest = 0;
  for (double s : seconds) slowest = std::max(slowest, s);
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  const int count = tcpCount + ptyCount;
  std::fputs(summary.c_str(), stdout);
  std::printf("\n%d printers (%d TCP, %d pty), %zu KiB each, exit status %d\n", count, tcpCount, ptyCount, kib,
              WIFEXITED(raw) ? WEXITSTATUS(raw) : -1);
  std::printf("total wall time        %.2f s\n", wall);
  std::printf("slowest single printer %.2f s\n", slowest);
  std::printf("ratio                  %.3f (goal <= 1.10)\n", slowest > 0 ? wall / slowest : 0.0);
  std::printf("CPU per printer        %.3f s (parent and children, user + system)\n", cpu / count);
  std::printf("parent peak RSS        %ld KiB\n", peakKiB);
  printers.clear();
  std::filesystem::remove_all(work);
  return 0;
}
