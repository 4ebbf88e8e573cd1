// printer-sim: a printer waiting in Download Mode, for people (demos, trying the host by hand).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "options.h"
#include "printer_sim.h"
#include "summary.h"

namespace {

std::atomic<int> g_signal{0};

void OnSignal(int number) { g_signal = number; }

void CatchSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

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
  return bool(file.flush());
}

void Say(const std::string& text) { std::fprintf(stderr, "printer-sim: %s\n", text.c_str()); }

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
    expected = sim::ExpectedImage{bytes.size(), sim::Sha256Hex(bytes)};
  }

  // A person needs the digest, not the bytes: keep nothing, however large the image.
  options.config.keep_bytes = 0;
  CatchSignals();
  sim::PrinterSim printer(options.config);
  if (!options.quiet) {
    printer.SetObserver([](const sim::Event& event) {
      if (event.kind == sim::EventKind::kHostOpened || event.kind == sim::EventKind::kHostClosed) return;
      Say(sim::Describe(event));
    });
  }

  std::string where;
  try {
    if (options.tcp) {
      where = "tcp 127.0.0.1:" + std::to_string(printer.StartTcp());
    } else {
      where = printer.StartPty(options.data_folder, options.data_folder.empty() ? 0 : options.com_number);
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 2;
  }
  std::printf("%s\n", where.c_str());
  std::fflush(stdout);
  if (!options.quiet) {
    std::string link = printer.LinkPath();
    Say("waiting in Download Mode on " + where + (link.empty() ? "" : " (" + link + ")") +
        (options.exit_after_image ? "; ends after one image" : "; Ctrl-C ends"));
  }

  // Wakes four times a second to notice a signal; tells the image's progress once a second.
  uint64_t last_progress = 0;
  size_t images_seen = 0;
  auto next_progress = std::chrono::steady_clock::now();
  while (g_signal == 0) {
    printer.WaitUntil([&](const sim::SimReport& report) { return report.images.size() > images_seen; },
                      std::chrono::milliseconds(250));
    sim::SimReport report = printer.Report();
    images_seen = report.images.size();
    if (options.exit_after_image && images_seen > 0) break;
    auto now = std::chrono::steady_clock::now();
    if (!options.quiet && now >= next_progress && report.image_in_progress &&
        report.image_bytes_so_far != last_progress) {
      last_progress = report.image_bytes_so_far;
      next_progress = now + std::chrono::seconds(1);
      Say("image: " + std::to_string(last_progress) + " bytes so far");
    }
  }
  printer.Stop();

  sim::SimReport report = printer.Report();
  sim::Verdict verdict = sim::Judge(report, expected);
  if (!options.quiet) Say(Summary(report));
  std::printf("%s\n", verdict.line.c_str());
  std::fflush(stdout);
  if (!options.report_file.empty() &&
      !WriteWholeFile(options.report_file, sim::ReportJson(report, where, verdict))) {
    std::fprintf(stderr, "printer-sim: cannot write %s\n", options.report_file.c_str());
    return 2;
  }
  return verdict.ok ? 0 : 1;
}
