// Start-up of the program as a line run or a station starts it, many times over: wall time
// and peak RSS of `--headless -exit` and `--list-ports`, each run a child of its own (peak
// RSS and CPU time from wait4's rusage). CPU time moves less with the machine's load than wall
// time does; --version gives the floor of starting the program at all. The environment is the
// caller's with CUPS_SERVER unset, as on a machine nobody configured; settings live in a
// private folder. Reports, never fails.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Run {
  double wallMs = 0;
  double cpuMs = 0;  // user and system
  long peakKiB = 0;
  int status = -1;
};

Run RunOnce(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  Run run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    const int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0) {
      dup2(devNull, 0);
      dup2(devNull, 1);
      dup2(devNull, 2);
    }
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.peakKiB = usage.ru_maxrss;
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  run.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

template <typename T>
T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? T() : values[values.size() / 2];
}

struct Goal {
  std::optional<double> wallMs;
  std::optional<long> peakKiB;
};

void Measure(const std::string& label, const std::vector<std::string>& argv, int repetitions, const Goal& goal) {
  RunOnce(argv);  // the first run pays for the page cache
  std::vector<double> walls;
  std::vector<double> cpus;
  std::vector<long> peaks;
  int failed = 0;
  for (int i = 0; i < repetitions; ++i) {
    const Run run = RunOnce(argv);
    if (run.status != 0) ++failed;
    walls.push_back(run.wallMs);
    cpus.push_back(run.cpuMs);
    peaks.push_back(run.peakKiB);
  }
  const double wall = Median(walls);
  const long peak = Median(peaks);
  std::printf("%-22s wall median %6.1f ms (min %6.1f), CPU %5.1f ms; peak RSS median %5ld KiB (max %5ld)",
              label.c_str(), wall, *std::min_element(walls.begin(), walls.end()), Median(cpus), peak,
              *std::max_element(peaks.begin(), peaks.end()));
  if (goal.wallMs) std::printf("  time goal <= %.0f ms: %s", *goal.wallMs, wall <= *goal.wallMs ? "met" : "NOT met");
  if (goal.peakKiB)
    std::printf("  RSS goal <= %ld KiB: %s", *goal.peakKiB, peak <= *goal.peakKiB ? "met" : "NOT met");
  if (failed) std::printf("  (%d runs did not end with status 0)", failed);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 1 ? argv[1] : "build/download";
  const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 25;
  if (access(program.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "usage: %s [download program] [repetitions]\n", argv[0]);
    return 2;
  }

  char folder[] = "/tmp/bench-startup-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  setenv("PROGRAMDATA", folder, 1);
  setenv("XDG_STATE_HOME", (std::string(folder) + "/state").c_str(), 1);
  unsetenv("CUPS_SERVER");

  // A child's peak counts the pages it shared with this process before exec: this one's own
  // peak is the floor below which no figure can go.
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  std::printf("child start-up: %s, %d runs each, CUPS_SERVER unset, settings in %s (bench's own peak RSS %ld KiB)\n",
              program.c_str(), repetitions, folder, self.ru_maxrss);
  Measure("--version", {program, "--version"}, repetitions, {});
  Measure("--headless -exit", {program, "--headless", "-exit"}, repetitions, {15.0, 6 * 1024});
  Measure("--headless -port:COM1", {program, "--headless", "-port:COM1", "-exit"}, repetitions, {15.0, 6 * 1024});
  Measure("--list-ports", {program, "--list-ports"}, repetitions, {30.0, std::nullopt});

  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
