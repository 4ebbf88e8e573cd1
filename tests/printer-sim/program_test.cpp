/*
 * Tests the simulator program: option parsing into Options and SimConfig, the verdict text from
 * Judge, and a real run of the built program as a child process. RunProgramAgainst spawns it with
 * --quiet and its stdout on a pipe. It reads the first line to learn where the printer is,
 * connects over TCP when it says so and sends the image. It then drains the rest of the output
 * until the pipe ends and collects the exit status. The Program test checks the verdict line, the
 * exit code and the JSON report file against a matching and a truncated image.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "options.h"
#include "printer-sim/raw_client.h"
#include "summary.h"
#include "support/temp_dir.h"

// Handed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// Expects no parse error; args.front() names the failing case.
sim::Options Parse(std::vector<std::string> args) {
  sim::Options options;
  std::string error = sim::ParseOptions(args, &options);
  EXPECT_EQ(error, "") << args.front();
  return options;
}

TEST(ProgramOptions, ValuesReachTheConfiguration) {
  sim::Options options = Parse({"--pty", "--link", "/tmp/data", "--com=3", "--boot-rev", "1.96", "--flash-id", "X1",
                                "--firmware-answer", "2.10", "--firmware-rev", "2.20", "--no-answer", "flash",
                                "--delay", "250", "--split", "2:300", "--pace", "--xoff-bursts", "4096:200",
                                "--hangup-after", "5000", "--stop-reading-after=7", "--xoff-forever-after", "9",
                                "--idle-gap", "900", "--report", "r.json", "--expect-file", "f.bin",
                                "--exit-after-image", "--quiet"});
  EXPECT_FALSE(options.tcp);
  EXPECT_EQ(options.data_folder, "/tmp/data");
  EXPECT_EQ(options.com_number, 3);
  const sim::SimConfig& config = options.config;
  // Answers given on the command line get a trailing "\r", except --firmware-rev, which sets
  // revision as given. Note that --firmware-answer, not --firmware-rev, sets firmware_rev.
  EXPECT_EQ(config.answers.boot_loader_rev, "1.96\r");
  EXPECT_EQ(config.answers.flash_id, "X1\r");
  EXPECT_EQ(config.answers.firmware_rev, "2.10\r");
  EXPECT_EQ(config.answers.revision, "2.20");
  // at() throws if --no-answer left no entry for the flash query.
  EXPECT_TRUE(config.faults.answer.at(sim::Query::kFlashId).unanswered);
  EXPECT_EQ(config.faults.all_answers.delay_ms, 250);
  // "--split 2:300" is split position then pause; "--xoff-bursts 4096:200" below is byte interval
  // then hold.
  EXPECT_EQ(config.faults.all_answers.split_at, 2u);
  EXPECT_EQ(config.faults.all_answers.split_pause_ms, 300);
  EXPECT_TRUE(config.faults.pace);
  EXPECT_EQ(config.faults.xoff_every, 4096u);
  EXPECT_EQ(config.faults.xoff_hold_ms, 200);
  EXPECT_EQ(config.faults.hangup_after, 5000u);
  EXPECT_EQ(config.faults.stop_reading_after, 7u);
  EXPECT_EQ(config.faults.xoff_forever_after, 9u);
  EXPECT_EQ(config.idle_gap_ms, 900);
  EXPECT_EQ(options.report_file, "r.json");
  EXPECT_EQ(options.expect_file, "f.bin");
  EXPECT_TRUE(options.exit_after_image);
  EXPECT_TRUE(options.quiet);

  // Each Parse call starts from fresh Options, so settings do not carry between calls.
  EXPECT_TRUE(Parse({"--tcp", "--silent"}).tcp);
  EXPECT_TRUE(Parse({"--tcp", "--silent"}).config.faults.silent);
  EXPECT_EQ(Parse({"--pace-rate", "1500.5"}).config.faults.pace_bytes_per_second, 1500.5);
  const sim::Faults more = Parse({"--tcp", "--close-after", "60000", "--chatter=10"}).config.faults;
  EXPECT_EQ(more.close_after, 60000u);
  EXPECT_EQ(more.chatter_every_ms, 10);
}

TEST(ProgramOptions, MistakesAreNamed) {
  struct Row {
    std::vector<std::string> args;
    std::string error;
  } rows[] = {
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"--com"}, "option --com needs a value"},
      {{"--com", "0"}, "bad value for --com: 0"},
      {{"--hangup-after", "ten"}, "bad value for --hangup-after: ten"},
      {{"--xoff-bursts", "4096"}, "bad value for --xoff-bursts: 4096"},
      {{"--no-answer", "everything"}, "bad value for --no-answer: everything"},
      {{"--silent=yes"}, "option --silent takes no value"},
      {{"--tcp", "--link", "/tmp"}, "--link works only with a pty"},
  };
  // One row per kind of error: unknown option, missing value, bad number, wrong n:m form, value on
  // a flag, option for the other transport.
  for (const Row& row : rows) {
    sim::Options options;
    EXPECT_EQ(sim::ParseOptions(row.args, &options), row.error) << row.args.front();
  }
}

// Judge describes the last image in the report. With an expectation, ok is true only when both
// length and SHA-256 match.
TEST(ProgramVerdict, ComparesTheLastImageWithTheExpectedOne) {
  const std::string sha_abc = sim::Sha256Hex("abc");
  sim::SimReport report;
  sim::ImageRecord image;
  image.length = 3;
  image.sha256_hex = sha_abc;
  sim::ExpectedImage abc{3, sha_abc};
  sim::ExpectedImage other{3, sim::Sha256Hex("abd")};

  // Neither an image nor an expectation gives a plain notice.
  EXPECT_EQ(sim::Judge(report, std::nullopt).line, "no image received");
  sim::Verdict missing = sim::Judge(report, abc);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.line, "image MISMATCH: nothing received; expected 3 bytes, sha256 " + sha_abc);

  report.images.push_back(image);
  EXPECT_EQ(sim::Judge(report, std::nullopt).line, "image received: 3 bytes, sha256 " + sha_abc);
  sim::Verdict ok = sim::Judge(report, abc);
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.line, "image OK: 3 bytes, sha256 " + sha_abc);
  sim::Verdict wrong = sim::Judge(report, other);
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.line, "image MISMATCH: received 3 bytes, sha256 " + sha_abc + "; expected 3 bytes, sha256 " +
                            other.sha256_hex);
}

// The program as a person runs it: first line tells where, last line the verdict.
struct RunResult {
  std::string first_line;
  std::string rest;
  int status = -1;
};

RunResult RunProgramAgainst(const std::vector<std::string>& args, const std::string& image) {
  int out[2];
  // O_CLOEXEC keeps both pipe ends out of the child. The dup2 onto fd 1 in the child yields a
  // descriptor without that flag, so the child's stdout survives exec.
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> all = {PRINTER_SIM_PROGRAM, "--quiet"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // posix_spawn wants char*, and all must stay alive until the spawn, which it does.
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  RunResult result;
  if (spawned != 0) {
    ::close(out[0]);
    return result;
  }
  std::string text;
  char buffer[512];
  // Waits up to wait_ms for output and appends it; false on timeout, end of file or a read error.
  auto read_more = [&](int wait_ms) {
    pollfd pfd{out[0], POLLIN, 0};
    if (::poll(&pfd, 1, wait_ms) <= 0) return false;
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) return false;
    text.append(buffer, size_t(n));
    return true;
  };
  // Reads until the first line is complete or nothing comes for 10 seconds.
  while (text.find('\n') == std::string::npos && read_more(10000)) {
  }
  result.first_line = text.substr(0, text.find('\n'));
  text.erase(0, result.first_line.size() + 1);
  const std::string prefix = "tcp 127.0.0.1:";
  if (result.first_line.starts_with(prefix)) {
    auto host = simtest::RawClient::ConnectTcp(uint16_t(std::stoi(result.first_line.substr(prefix.size()))));
    // host closes when this block ends, ending the connection after the image.
    host.Write(image);
  }
  // Drains the output until the child closes stdout or 10 seconds pass without output.
  while (read_more(10000)) {
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.rest = text;
  // -1 if the child did not exit normally, for example when it was killed by a signal.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(Program, ReportsWhetherTheImageMatchedTheExpectedFile) {
  TempDir dir;
  // 9 + 3000 = 3009 bytes, also written to image.bin as the expected file.
  const std::string image = "@firmware" + std::string(3000, '\x5A');
  WriteFileBytes(dir / "image.bin", image);
  const std::string sha = sim::Sha256Hex(image);

  RunResult good = RunProgramAgainst({"--tcp", "--exit-after-image", "--expect-file", dir / "image.bin",
                                      "--report", dir / "report.json"},
                                     image);
  EXPECT_TRUE(good.first_line.starts_with("tcp 127.0.0.1:")) << good.first_line;
  // With --quiet only the verdict line follows the first line.
  EXPECT_EQ(good.rest, "image OK: " + std::to_string(image.size()) + " bytes, sha256 " + sha + "\n");
  EXPECT_EQ(good.status, 0);
  std::string json = ReadFileBytes(dir / "report.json");
  EXPECT_NE(json.find("\"ok\": true"), std::string::npos) << json;
  EXPECT_NE(json.find("\"sha256\": \"" + sha + "\""), std::string::npos) << json;

  RunResult bad = RunProgramAgainst({"--tcp", "--exit-after-image", "--expect-file", dir / "image.bin"},
                                    image.substr(0, 100));
  EXPECT_TRUE(bad.rest.starts_with("image MISMATCH: received 100 bytes")) << bad.rest;
  EXPECT_EQ(bad.status, 1);
}

}  // namespace
