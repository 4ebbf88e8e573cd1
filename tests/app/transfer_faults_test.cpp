// Unattended runs of the built program against printers that misbehave mid-conversation: each
// run ends by itself, says what happened on standard output and in one diagnostic line, and
// never reports a download as done that the printer did not take whole. Built a second time
// with FWDL_UNDER_WINE, the network rows run the Windows build under Wine.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "printer_sim.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/wine_prefix.h"

namespace {

using namespace std::chrono_literals;

#ifdef FWDL_UNDER_WINE
constexpr bool kUnderWine = true;
#else
constexpr bool kUnderWine = false;
#endif

constexpr char kClosing[] = "Closing communications Port due to an Error. Communications request Failed.\n";
constexpr char kUnable[] =
    "Unable to communicate with the printer.\n\n Please check that the printer is in Download Mode and verify "
    "the selected Communications Port and cable connections.\n";
constexpr char kExiting[] = "Exiting Printer Configuration.\n";
// Longer than any bound of these runs: a run still going then is one that never ends.
constexpr auto kNeverEnds = 90s;

enum class Line { Tcp, Pty };

class TransferFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kUnderWine) return;
    if (WindowsProgram().empty()) GTEST_SKIP() << "no Windows build to run (make test-windows)";
    wine.emplace(data.path());
  }
  // Starts the printer; the port name the program is given.
  std::string Start(sim::PrinterSim& printer, Line line) {
    if (wine && line == Line::Pty) ADD_FAILURE() << "the Windows runs take network rows only";
    line_ = line;
    if (line == Line::Pty) {
      printer.StartPty(data.path(), 7);
      return "COM7";
    }
    return "127.0.0.1:" + std::to_string(printer.StartTcp());
  }
  // A pty lives outside any umockdev testbed; over TCP the machine's own devices stay out.
  RunResult Run(std::vector<std::string> args) {
    std::map<std::string, std::string> env = {{"PROGRAMDATA", data.path()},
                                              {"CUPS_SERVER", data.path() + "/no-scheduler.sock"}};
    if (wine) {
      std::vector<std::string> argv = {WindowsProgram()};
      argv.insert(argv.end(), args.begin(), args.end());
      env.merge(wine->Env());
      RunResult r = RunProgram(wine->Command(argv), env, kNeverEnds);
      r.out = WithLinuxLineEnds(r.out);
      r.err = WithLinuxLineEnds(r.err);
      return r;
    }
    std::vector<std::string> argv = {FWDL_DOWNLOAD_BINARY};
    if (line_ == Line::Tcp) argv.insert(argv.begin(), {"/usr/bin/umockdev-run", "--"});
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, env, kNeverEnds);
  }
  std::string BootFile(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    WriteFileBytes(data / "image.bot", bytes);
    return bytes;
  }
  std::vector<std::string> Flash(const std::string& port, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"-port:" + port, "-readfile:" + (data / "image.bot"), "-flash", "-exit"};
    args.insert(args.begin(), more.begin(), more.end());
    return args;
  }
  // Diagnostic lines are headed by the name the program was started under.
  std::string Prefix() const { return wine ? "download-console: " : "download: "; }
  // The diagnostic lines of a run.
  std::vector<std::string> Diagnostics(const std::string& err) const {
    std::vector<std::string> lines;
    size_t at = 0;
    while ((at = err.find(Prefix(), at)) != std::string::npos) {
      const size_t end = err.find('\n', at);
      lines.push_back(err.substr(at, end - at));
      at = end;
    }
    return lines;
  }

  ScopedProgramData data;
  std::optional<WinePrefix> wine;
  Line line_ = Line::Tcp;
};

// --- the printer took part of the image: never "DONE"

struct PartCase {
  const char* name;
  Line line;
  std::function<void(sim::Faults&)> fault;
  size_t image;
  std::vector<std::string> options;
  std::string line_says;  // what the diagnostic line says after the port's name
  bool printerClosed;     // the printer ended the connection: it takes the next job
};

const PartCase kPartCases[] = {
    // The image fits in the connection's buffers: every write succeeds, the printer gets 60 KB.
    {"TcpResetMidImage", Line::Tcp,
     [](sim::Faults& f) {
       f.hangup_after = 60000;
       f.pace_bytes_per_second = 16000;
     },
     300000, {}, ": the printer took only ", true},
    {"TcpCloseMidImage", Line::Tcp,
     [](sim::Faults& f) {
       f.close_after = 60000;
       f.pace_bytes_per_second = 16000;
     },
     300000, {}, ": the printer took only ", true},
    {"TcpStopsReading", Line::Tcp, [](sim::Faults& f) { f.stop_reading_after = 60000; }, 16u << 20,
     {"--stall-limit=2"}, ": the printer took no data for 2 s", false},
    // The connection takes no more than about a block beyond what the printer's side holds.
    {"TcpStopsReadingSmallImage", Line::Tcp, [](sim::Faults& f) { f.stop_reading_after = 60000; }, 300000,
     {"--stall-limit=2"}, ": the printer took no data for 2 s", false},
    {"TcpStopsReading4MiB", Line::Tcp, [](sim::Faults& f) { f.stop_reading_after = 60000; }, 4u << 20,
     {"--stall-limit=2"}, ": the printer took no data for 2 s", false},
    {"PtyXoffForever", Line::Pty, [](sim::Faults& f) { f.xoff_forever_after = 30000; }, 200000,
     {"--stall-limit=2"}, ": the printer took no data for 2 s", false},
    {"PtyDeviceGone", Line::Pty, [](sim::Faults& f) { f.hangup_after = 30000; }, 200000, {},
     ": the printer took only ", false},
};
void PrintTo(const PartCase& row, std::ostream* out) { *out << row.name; }

class PartTaken : public TransferFaults, public ::testing::WithParamInterface<PartCase> {};

TEST_P(PartTaken, DownloadFailsAndSaysHowMuchThePrinterTook) {
  const PartCase& row = GetParam();
  if (wine && row.line == Line::Pty) GTEST_SKIP() << "a network row only";
  sim::SimConfig config;
  row.fault(config.faults);
  config.keep_bytes = 0;
  sim::PrinterSim printer(config);
  const std::string port = Start(printer, row.line);
  BootFile(row.image);

  const RunResult r = Run(Flash(port, row.options));
  ASSERT_NE(r.status, -1) << "still running: " << r.err;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(kClosing) + kExiting) << r.err;
  EXPECT_EQ(r.err.find("DONE"), std::string::npos) << r.err;
  const auto lines = Diagnostics(r.err);
  ASSERT_EQ(lines.size(), 1u) << r.err;
  const std::string named = row.line == Line::Pty ? Prefix() + "COM7 (/dev/pts/" : Prefix() + port + ":";
  EXPECT_EQ(lines[0].rfind(named, 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(row.line_says), std::string::npos) << lines[0];
  if (row.line_says.find("took only") != std::string::npos) {
    EXPECT_NE(lines[0].find(" of " + std::to_string(row.image) + " bytes: "), std::string::npos) << lines[0];
  }
  // The port was let go: a printer that ended the connection answers the next job (one
  // that stopped reading never sees the close behind the bytes it refuses).
  if (row.printerClosed) {
    const RunResult next = Run({"-port:" + port, "--info"});
    EXPECT_EQ(next.status, 0) << next.out << next.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, PartTaken, ::testing::ValuesIn(kPartCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a printer that chatters before the query, and a silent one

TEST_F(TransferFaults, ChatterBeforeTheQueryDoesNotHoldAnyJob) {
  if (wine) GTEST_SKIP() << "the Windows runs take the fault rows only";
  for (const std::vector<std::string>& job :
       {std::vector<std::string>{"--info"}, std::vector<std::string>{"-verify:2.18", "-exit"},
        std::vector<std::string>{"-readfile:" + (data / "image.bot"), "-flash", "-exit"}}) {
    SCOPED_TRACE(job[0]);
    sim::SimConfig config;
    config.faults.chatter_every_ms = 5;
    sim::PrinterSim printer(config);
    const std::string port = Start(printer, Line::Tcp);
    const std::string image = BootFile(50000);
    std::vector<std::string> args = {"-port:" + port};
    args.insert(args.end(), job.begin(), job.end());

    const RunResult r = Run(args);
    ASSERT_NE(r.status, -1) << "still running: " << r.err;
    EXPECT_NE(r.err.find("download: " + port + ": the printer kept sending unasked; asking it anyway after 2 s or "
                         "4096 bytes\n"),
              std::string::npos)
        << r.err;
    if (r.out.find("DONE") != std::string::npos) {
      ASSERT_TRUE(printer.WaitForImage(5s));
      EXPECT_EQ(printer.Report().images.back().sha256_hex, sim::Sha256Hex(image));
    }
  }
}

TEST_F(TransferFaults, SilentPrinterEndsEveryJobWithItsText) {
  if (wine) GTEST_SKIP() << "the Windows runs take the fault rows only";
  struct Row {
    std::vector<std::string> job;
    std::string out;
    std::string line;
  } rows[] = {
      {{"--info"}, kUnable, ": no answer to the boot loader revision query; is the printer in Download Mode?"},
      {{"-readfile:" + (data / "image.bot"), "-flash", "-exit"}, std::string(kUnable) + kExiting,
       ": no answer to the boot loader revision query; is the printer in Download Mode?"},
      {{"-verify:2.18", "-exit"}, std::string("Verify Failed.\n") + kExiting,
       ": no answer to the revision query; is the printer in Download Mode?"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.job[0]);
    sim::SimConfig config;
    config.faults.silent = true;
    sim::PrinterSim printer(config);
    const std::string port = Start(printer, Line::Pty);
    BootFile(1000);
    std::vector<std::string> args = {"-port:" + port};
    args.insert(args.end(), row.job.begin(), row.job.end());

    const RunResult r = Run(args);
    ASSERT_NE(r.status, -1) << "still running: " << r.err;
    EXPECT_EQ(r.out, row.out) << r.err;
    const auto lines = Diagnostics(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_EQ(lines[0].rfind("download: COM7 (/dev/pts/", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(row.line), std::string::npos) << lines[0];
  }
}

TEST_F(TransferFaults, BootFileThatCannotBeOpenedIsNamed) {
  if (wine) GTEST_SKIP() << "the Windows runs take the fault rows only";
  sim::PrinterSim printer;
  const std::string port = Start(printer, Line::Pty);
  const std::string missing = data / "x.bot";
  const RunResult r = Run({"-port:" + port, "-readfile:" + missing, "-flash", "-exit"});
  EXPECT_EQ(r.out, std::string("Boot File Error !  Could not open file.\n") + kExiting);
  EXPECT_EQ(Diagnostics(r.err),
            std::vector<std::string>{"download: " + missing + ": cannot open the boot file: No such file or directory"});
}

}  // namespace
