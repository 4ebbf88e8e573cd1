// Whole downloads against printer-sim, measured where it counts.
//
//   bench_protocol_download paced [MiB]   pty, printer taking bytes at the line's rate, XON/XOFF
//                                         on, at 115200 and 460800 baud: transfer phase against
//                                         the line time; CPU of the downloading thread against
//                                         wall time
//   bench_protocol_download tcp [MiB]     loopback TCP, XON/XOFF off: the download's transfer
//                                         phase against socat pushing the same file into the
//                                         same sink
//   bench_protocol_download rss [path]    peak RSS and run time of `download --headless -exit`,
//                                         peak RSS of headless downloads of 1 MiB and 64 MiB
//                                         images over TCP (path: the download program, default
//                                         ../download beside this program's folder)
//
// The downloads run through the real dialog object with the console view (output to
// /dev/null). Every pause is taken in real time except the final pause after the transfer,
// which is noted and skipped: nothing is measured after it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "comm/io_comm.h"
#include "common/clock.h"
#include "printer_sim.h"
#include "settings/settings_store.h"
#include "protocol/command_table.h"
#include "protocol/transfer_plan.h"
#include "ui/console/console_view.h"
#include "ui/download_dlg.h"

extern char** environ;

namespace {

using Steady = std::chrono::steady_clock;

double Seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

double ThreadCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct TempFolder {
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fwdl-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::exit(1);
    path = pattern;
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

std::string WriteImage(const std::string& path, size_t size) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(1 << 16);
  uint32_t x = 7;
  for (size_t done = 0; done < size; done += block.size()) {
    for (char& c : block) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - done)));
  }
  return path;
}

// Real pauses, except the final one after the transfer. Notes when the transfer began (the
// pause before the first block, taken with XON/XOFF) and when it ended, with the CPU time of
// the downloading thread at both points.
class BenchClock : public Clock {
 public:
  void SleepMs(uint32_t ms) override {
    if (ms == 5000 || ms == 10000) {
      ended = Steady::now();
      cpuAtEnd = ThreadCpuSeconds();
      return;
    }
    if (ms == 150 && !started) Start();
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  uint32_t TickMs() override {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now().time_since_epoch()).count());
  }
  void Start() {
    started = Steady::now();
    cpuAtStart = ThreadCpuSeconds();
  }
  std::optional<Steady::time_point> started;
  Steady::time_point ended{};
  double cpuAtStart = 0, cpuAtEnd = 0;
};

// When the printer took the first and the last byte of the next image.
class ImageWatch {
 public:
  ImageWatch(sim::PrinterSim& printer, uint64_t size) {
    const size_t before = printer.Report().images.size();
    thread_ = std::thread([&printer, size, before, this] {
      printer.WaitUntil([&](const sim::SimReport& r) { return r.image_in_progress || r.images.size() > before; },
                        std::chrono::minutes(10));
      first = Steady::now();
      printer.WaitUntil([&](const sim::SimReport& r) { return r.image_bytes_so_far >= size || r.images.size() > before; },
                        std::chrono::minutes(10));
      last = Steady::now();
    });
  }
  void Join() { thread_.join(); }
  Steady::time_point first{}, last{};

 private:
  std::thread thread_;
};

struct Download {
  int result = 0;
  std::optional<Steady::time_point> started;  // the pause before the first block
  double transferSeconds = 0;  // host: from the transfer's start to the last block written
  double cpuSeconds = 0;       // of the downloading thread over that time
};

// One download through the dialog object, headless, with the given settings.
Download RunDownload(const std::string& port, const std::string& file, int32_t speedIndex, int32_t xonXoff) {
  std::FILE* devnull = std::fopen("/dev/null", "w");
  ConsoleView view(ConsoleView::Streams{devnull, devnull, false});
  BenchClock clock;
  ScopedClock scoped(clock);
  Download run;
  {
    CDownloadDlg dialog(kSettingsFileName, view, nullptr, nullptr);
    view.CreateWindow();
    dialog.settings.SetSpeedIndex(speedIndex);
    dialog.settings.SetXonXoff(xonXoff);
    dialog.settings.SetNoMessages(1);
    view.SetControlText(kIdPortCombo, FromUtf8(port));
    view.SetControlText(kIdFilePath, FromUtf8(file));
    ResetTransferRecovery();
    run.result = dialog.DownloadFirmware();
  }
  run.started = clock.started;
  if (clock.started) {
    run.transferSeconds = Seconds(clock.ended - *clock.started);
    run.cpuSeconds = clock.cpuAtEnd - clock.cpuAtStart;
  }
  std::fclose(devnull);
  return run;
}

// --- paced: line rate over a pty

void Paced(size_t mib) {
  TempFolder folder;
  setenv("PROGRAMDATA", (folder / "programdata").c_str(), 1);
  std::filesystem::create_directories(folder / "programdata");
  const size_t size = mib << 20;
  const std::string file = WriteImage(folder / "image.bot", size);
  std::printf("paced: %zu MiB over a pty, printer paced at the line rate, XON/XOFF on\n", mib);
  for (int index : {3, 5}) {
    sim::SimConfig config;
    config.faults.pace = true;
    config.keep_bytes = 0;
    sim::PrinterSim printer(config);
    printer.StartPty(folder / "programdata", 7);
    ImageWatch watch(printer, size);
    const auto begun = Steady::now();
    const Download run = RunDownload("COM7", file, index, 1);
    watch.Join();
    const double wall = Seconds(Steady::now() - begun);
    printer.Stop();
    const sim::SimReport report = printer.Report();
    const bool intact = !report.images.empty() && report.images.back().length == size;

    sim::LineSettings line;
    line.baud = kSpeedSteps[index].baud;
    const double bits = sim::BitsPerByte(line);  // 8N2: 11
    const size_t blocks = (size + kBlockBufferSize - 1) / kBlockBufferSize;
    // The line time is the reference: the pty's buffer keeps the line busy through the 150 ms
    // pauses, so line time plus pauses is no lower bound.
    const double lineSeconds = static_cast<double>(size) * bits / line.baud;
    // From the pause before the first block to the printer taking the last byte.
    const double measured = run.started ? Seconds(watch.last - *run.started) : 0;
    std::printf(
        "  %6u baud: line time %.2f s (%.0f bytes/s)  transfer phase %.2f s (%.0f bytes/s) = %.3f x line time"
        "  (%zu pauses of 150 ms)\n"
        "              downloading thread CPU %.3f s over %.2f s = %.3f %%  (whole download %.1f s)  %s\n",
        line.baud, lineSeconds, line.baud / bits, measured, static_cast<double>(size) / std::max(measured, 1e-9),
        measured / lineSeconds, blocks, run.cpuSeconds, run.transferSeconds,
        100.0 * run.cpuSeconds / std::max(run.transferSeconds, 1e-9), wall,
        run.result == 1 && intact ? "ok" : "FAILED");
  }
}

// --- tcp: the download against socat, into the same sink

double SocatOnce(sim::PrinterSim& printer, const std::string& file, size_t size) {
  ImageWatch watch(printer, size);
  const std::string target = "TCP:127.0.0.1:" + std::to_string(printer.Port());
  const std::string source = "OPEN:" + file + ",rdonly";
  const char* argv[] = {"socat", "-u", source.c_str(), target.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "socat", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    std::printf("  socat could not be started\n");
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  watch.Join();
  return Seconds(watch.last - watch.first);
}

double DownloadOnce(sim::PrinterSim& printer, const std::string& file, size_t size, bool& ok) {
  ImageWatch watch(printer, size);
  const Download run = RunDownload("127.0.0.1:" + std::to_string(printer.Port()), file, 5, 0);
  watch.Join();
  ok = run.result == 1;
  return Seconds(watch.last - watch.first);
}

void Tcp(size_t mib) {
  TempFolder folder;
  setenv("PROGRAMDATA", (folder / "programdata").c_str(), 1);
  std::filesystem::create_directories(folder / "programdata");
  const size_t size = mib << 20;
  const std::string file = WriteImage(folder / "image.bot", size);
  sim::SimConfig config;
  config.keep_bytes = 0;
  sim::PrinterSim printer(config);
  printer.StartTcp();
  std::printf("tcp: %zu MiB over loopback TCP into printer-sim (not paced), XON/XOFF off\n", mib);
  std::vector<double> socat, download;
  bool ok = true;
  for (int round = 0; round < 3; ++round) {
    socat.push_back(SocatOnce(printer, file, size));
    printer.WaitForImages(static_cast<size_t>(2 * round + 1), std::chrono::seconds(30));
    bool one = false;
    download.push_back(DownloadOnce(printer, file, size, one));
    ok = ok && one;
    printer.WaitForImages(static_cast<size_t>(2 * round + 2), std::chrono::seconds(30));
    std::printf("  round %d: socat %.3f s (%.0f MB/s)  download %.3f s (%.0f MB/s)\n", round + 1, socat.back(),
                size / 1e6 / socat.back(), download.back(), size / 1e6 / download.back());
  }
  std::sort(socat.begin(), socat.end());
  std::sort(download.begin(), download.end());
  const sim::SimReport report = printer.Report();
  bool intact = report.images.size() == 6;
  for (const auto& image : report.images) intact = intact && image.length == size;
  std::printf("  median: socat %.0f MB/s, download %.0f MB/s => download at %.1f %% of socat  %s\n",
              size / 1e6 / socat[1], size / 1e6 / download[1], 100.0 * socat[1] / download[1],
              ok && intact ? "ok" : "FAILED");
}

// --- rss: peak resident set of the program itself

struct ProgramRun {
  long peakKiB = 0;
  double seconds = 0;
  int status = -1;
};

// Runs the program with its output discarded; its own peak RSS from wait4().
ProgramRun RunMeasured(const std::string& program, const std::vector<std::string>& args) {
  std::vector<const char*> argv = {program.c_str()};
  for (const auto& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto begun = Steady::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char**>(argv.data()), environ) != 0) {
    std::printf("  %s could not be started\n", program.c_str());
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  ProgramRun run;
  rusage usage{};
  wait4(pid, &run.status, 0, &usage);
  run.seconds = Seconds(Steady::now() - begun);
  run.peakKiB = usage.ru_maxrss;
  return run;
}

void Rss(const std::string& program) {
  TempFolder folder;
  const std::string programData = folder / "programdata";
  std::filesystem::create_directories(programData);
  setenv("PROGRAMDATA", programData.c_str(), 1);
  // No scheduler to ask: the port list's CUPS look-up would time the machine's cupsd.
  setenv("CUPS_SERVER", (folder / "no-scheduler.sock").c_str(), 1);
  // XON/XOFF off, so that no 150 ms pause per block stretches the run.
  SettingsStore settings;
  settings.SetXonXoff(0);
  settings.Save(kSettingsFileName);

  // Start-up: the whole run of `--headless -exit`, the median of many.
  constexpr int kStarts = 25;
  std::vector<double> starts;
  long startKiB = 0;
  for (int i = 0; i < kStarts; ++i) {
    const ProgramRun run = RunMeasured(program, {"--headless", "-exit"});
    starts.push_back(run.seconds);
    startKiB = std::max(startKiB, run.peakKiB);
  }
  std::sort(starts.begin(), starts.end());
  std::printf("rss: `%s --headless -exit`: peak RSS %ld KiB, run time median %.1f ms (min %.1f ms, %d runs)\n",
              program.c_str(), startKiB, starts[kStarts / 2] * 1e3, starts[0] * 1e3, kStarts);

  std::printf("rss: peak RSS of `%s --headless -port:127.0.0.1:<port> -readfile:<image> -flash -exit`\n",
              program.c_str());
  for (size_t mib : {1, 64}) {
    const size_t size = mib << 20;
    const std::string file = WriteImage(folder / ("image" + std::to_string(mib) + ".bot"), size);
    sim::SimConfig config;
    config.keep_bytes = 0;
    sim::PrinterSim printer(config);
    const std::string port = "127.0.0.1:" + std::to_string(printer.StartTcp());
    const ProgramRun run =
        RunMeasured(program, {"--headless", "-port:" + port, "-readfile:" + file, "-flash", "-exit"});
    printer.WaitForImage(std::chrono::seconds(10));
    printer.Stop();
    const sim::SimReport report = printer.Report();
    const bool intact = !report.images.empty() && report.images.back().length == size;
    std::printf("  %2zu MiB image: peak RSS %ld KiB (%.1f s)  %s\n", mib, run.peakKiB, run.seconds,
                intact ? "ok" : "FAILED");
    std::filesystem::remove(file);
  }
}

std::string DefaultDownloadProgram(const char* self) {
  std::error_code ec;
  const auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  const std::filesystem::path base = ec ? std::filesystem::path(self).parent_path() : exe.parent_path();
  return (base.parent_path() / "download").string();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "paced") {
    Paced(argc > 2 ? static_cast<size_t>(std::atoi(argv[2])) : 1);
  } else if (mode == "tcp") {
    Tcp(argc > 2 ? static_cast<size_t>(std::atoi(argv[2])) : 128);
  } else if (mode == "rss") {
    Rss(argc > 2 ? argv[2] : DefaultDownloadProgram(argv[0]));
  } else {
    std::fprintf(stderr, "usage: %s paced [MiB] | tcp [MiB] | rss [download-program]\n", argv[0]);
    return 2;
  }
  return 0;
}
