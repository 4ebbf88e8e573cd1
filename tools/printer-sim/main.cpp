// printer-sim: a printer waiting in Download Mode, for people (demos, trying the host by hand).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "fleet.h"
#include "options.h"
#include "printer_sim.h"
#include "summary.h"

namespace {

// The signal handler only stores the signal number here, and the main loop polls it.
std::atomic<int> g_signal{0};

void OnSignal(int number) { g_signal = number; }

// SIGINT and SIGTERM only record their number, so the main loop can still stop each printer and
// write its verdict and report.
void CatchSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Returns false when the file cannot be opened or a read error set badbit.
bool ReadWholeFile(const std::string& path, std::string* bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream content;
  content << file.rdbuf();
  *bytes = content.str();
  return !file.bad();
}

bool WriteWholeFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // Success means the flush left the stream good, so a failed write also returns false.
  return bool(file.flush());
}

void Say(const std::string& text) { std::fprintf(stderr, "printer-sim: %s\n", text.c_str()); }

// Only the last speed switch is told. An unchecked switch reads "not checked"; otherwise it reads
// honoured or NOT honoured.
std::string Summary(const sim::SimReport& report) {
  std::string text = "queries: boot-loader " + std::to_string(report.boot_loader_rev_queries) +
                     ", flash " + std::to_string(report.flash_id_queries) + ", firmware " +
                     std::to_string(report.firmware_rev_queries) + ", revision " +
                     std::to_string(report.revision_queries) + "; resets " + std::to_string(report.resets);
  if (!report.speed_switches.empty()) {
    const sim::SpeedSwitch& last = report.speed_switches.back();
    text += "; speed switch to " + std::to_string(last.requested_baud) + " baud " +
            (!last.checked ? std::string("not checked") : last.honoured ? "honoured" : "NOT honoured");
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  sim::Options options;
  // Exit status 2 marks a usage or file problem, which keeps it apart from 1, meaning a verdict
  // failed.
  std::string error = sim::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), &options);
  if (!error.empty()) {
    std::fprintf(stderr, "printer-sim: %s\nTry printer-sim --help.\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(sim::UsageText().c_str(), stdout);
    return 0;
  }

  std::optional<sim::ExpectedImage> expected;
  if (!options.expect_file.empty()) {
    std::string bytes;
    if (!ReadWholeFile(options.expect_file, &bytes)) {
      std::fprintf(stderr, "printer-sim: cannot read %s\n", options.expect_file.c_str());
      return 2;
    }
    // Only the expected file's size and SHA-256 hex digest are kept for Judge.
    expected = sim::ExpectedImage{bytes.size(), sim::Sha256Hex(bytes)};
  }

  // A person needs the digest, not the bytes: keep nothing, however large the image.
  options.config.keep_bytes = 0;
  CatchSignals();
  sim::FleetPlan plan;
  plan.count = options.count;
  plan.tcp = options.tcp;
  plan.first_port = options.port;
  plan.data_folder = options.data_folder;
  plan.first_com = options.com_number;
  sim::Fleet fleet;
  const size_t count = static_cast<size_t>(options.count);
  // With many printers each line of commentary names its printer. Names are known once all
  // started; events before that are told without one.
  std::vector<std::string> names(count);
  // Observer callbacks can fire before StartFleet returns and names is filled. named tells say
  // when the names may be used.
  std::atomic<bool> named{false};
  auto say = [&](size_t index, const std::string& text) {
    Say(count > 1 && named ? names[index] + ": " + text : text);
  };
  sim::FleetObserver observer;
  if (!options.quiet) {
    // Each printer gets its own callback that captures its index. Host open and close events are
    // left out of the commentary.
    observer = [&say](size_t index) {
      return [&say, index](const sim::Event& event) {
        if (event.kind == sim::EventKind::kHostOpened || event.kind == sim::EventKind::kHostClosed) return;
        say(index, sim::Describe(event));
      };
    };
  }
  try {
    fleet = sim::StartFleet(plan, options.config, observer);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 2;
  }
  names = fleet.where;
  named = true;
  // The locations go to standard output in printer order and are flushed at once, so a program
  // reading them can connect.
  for (size_t i = 0; i < count; ++i) std::printf("%s\n", fleet.where[i].c_str());
  std::fflush(stdout);
  if (!options.quiet) {
    for (size_t i = 0; i < count; ++i) {
      const std::string link = fleet.printers[i]->LinkPath();
      say(i, "waiting in Download Mode on " + fleet.where[i] + (link.empty() ? "" : " (" + link + ")") +
                 (options.exit_after_image ? "; ends after one image" : "; Ctrl-C ends"));
    }
  }

  // Wakes four times a second to notice a signal; tells each image's progress once a second.
  std::vector<uint64_t> last_progress(count, 0);
  std::vector<size_t> images_seen(count, 0);
  auto next_progress = std::chrono::steady_clock::now();
  // Waits up to 250 ms on printer 0 only, for an image beyond those already seen; the other
  // printers are polled after each wait.
  while (g_signal == 0) {
    const size_t seen = images_seen[0];
    fleet.printers[0]->WaitUntil([seen](const sim::SimReport& report) { return report.images.size() > seen; },
                                 std::chrono::milliseconds(250));
    bool all_have_images = true;
    const auto now = std::chrono::steady_clock::now();
    const bool tell = now >= next_progress;
    if (tell) next_progress = now + std::chrono::seconds(1);
    for (size_t i = 0; i < count; ++i) {
      const sim::SimReport report = fleet.printers[i]->Report();
      images_seen[i] = report.images.size();
      all_have_images = all_have_images && images_seen[i] > 0;
      // Progress is told at most once a second per printer, and only when its byte count has
      // moved.
      if (!options.quiet && tell && report.image_in_progress && report.image_bytes_so_far != last_progress[i]) {
        last_progress[i] = report.image_bytes_so_far;
        say(i, "image: " + std::to_string(last_progress[i]) + " bytes so far");
      }
    }
    // With --exit-after-image the loop ends once every printer has at least one image.
    if (options.exit_after_image && all_have_images) break;
  }

  bool all_ok = true;
  std::string reports;
  // Each printer is stopped before its final report is taken, so the report no longer changes. Its
  // verdict line is prefixed with its location when there are several printers.
  for (size_t i = 0; i < count; ++i) {
    sim::PrinterSim& printer = *fleet.printers[i];
    printer.Stop();
    const sim::SimReport report = printer.Report();
    const sim::Verdict verdict = sim::Judge(report, expected);
    all_ok = all_ok && verdict.ok;
    if (!options.quiet) say(i, Summary(report));
    std::printf("%s%s\n", count > 1 ? (fleet.where[i] + ": ").c_str() : "", verdict.line.c_str());
    reports += (i ? "," : "") + sim::ReportJson(report, fleet.where[i], verdict);
  }
  std::fflush(stdout);
  // One printer: its report object; many: an array of them.
  if (count > 1) reports = "[" + reports + "]\n";
  if (!options.report_file.empty() && !WriteWholeFile(options.report_file, reports)) {
    std::fprintf(stderr, "printer-sim: cannot write %s\n", options.report_file.c_str());
    return 2;
  }
  // 0 only when every printer's verdict is ok.
  return all_ok ? 0 : 1;
}
