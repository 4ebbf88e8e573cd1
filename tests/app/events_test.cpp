// The pieces of the machine-readable run: the event writer, the step recorder, the exit
// status table, --set and --settings, the new options, the digest.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <climits>
#include <cstring>
#include <set>
#include <sstream>
#include <thread>

#include "app/exit_codes.h"
#include "app/ndjson_events.h"
#include "app/ndjson_events_queue.h"
#include "app/program_options.h"
#include "app/run_recorder.h"
#include "app/settings_edit.h"
#include "app/sha256.h"
#include "comm/comm_config.h"
#include "common/clock.h"
#include "common/diagnostics.h"
#include "settings/settings_store.h"

namespace {

using Json = nlohmann::json;

struct Stream {
  std::vector<std::string> lines;
  std::function<void(const std::string&)> Writer() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
  std::vector<Json> Parsed() const {
    std::vector<Json> events;
    for (const auto& line : lines) {
      EXPECT_EQ(line.back(), '\n');
      EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
      events.push_back(Json::parse(line));
    }
    return events;
  }
};

TEST(NdjsonEvents, EveryLineIsOneVersionedObjectWithItsTime) {
  RecordingClock clock;
  ScopedClock scoped(clock);
  clock.now = 1000;
  Stream stream;
  NdjsonEvents events(stream.Writer());
  events.Start({"1.0.0.0", "COM7", "/dev/pts/3", "/fw/a \"b\".bot", 3, "abc"});
  clock.now = 1250;
  events.Message(u"Line one\n\nline \u00e9", false);
  events.Question(u"Continue?", false, "no_terminal");
  events.Exit(8, "posix");

  const auto parsed = stream.Parsed();
  ASSERT_EQ(parsed.size(), 4u);
  // The schema version and the event's name lead every line.
  for (const auto& line : stream.lines) EXPECT_EQ(line.rfind("{\"v\":1,\"event\":\"", 0), 0u) << line;
  EXPECT_EQ(parsed[0]["event"], "start");
  EXPECT_EQ(parsed[0]["t_ms"], 0);
  EXPECT_EQ(parsed[0]["file"], "/fw/a \"b\".bot");
  EXPECT_EQ(parsed[0]["file_size"], 3);
  EXPECT_EQ(parsed[1]["t_ms"], 250);
  EXPECT_EQ(parsed[1]["text"], "Line one\n\nline \u00e9");
  EXPECT_EQ(parsed[1]["box"], false);
  EXPECT_EQ(parsed[2]["answer"], "no");
  EXPECT_EQ(parsed[2]["answered_by"], "no_terminal");
  EXPECT_EQ(parsed[3]["status"], 8);
  EXPECT_EQ(parsed[3]["exit_codes"], "posix");
}

TEST(NdjsonEvents, UnknownsAreNullAndBadTextDoesNotStopTheStream) {
  Stream stream;
  NdjsonEvents events(stream.Writer());
  events.Start({"1.0.0.0", "COM9", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  // A file name that is no UTF-8 still gives a line.
  events.Start({"1.0.0.0", "COM9", std::nullopt, std::string("/fw/\xff.bot"), std::nullopt, std::nullopt});
  const auto parsed = stream.Parsed();
  ASSERT_EQ(parsed.size(), 2u);
  for (const char* key : {"device", "file", "file_size", "sha256"}) EXPECT_TRUE(parsed[0][key].is_null()) << key;
  EXPECT_EQ(parsed[1]["file"], "/fw/\xef\xbf\xbd.bot");
}

TEST(NdjsonEvents, RepeatedStatusTextsAndProgressAreThinnedButTheEndAlwaysComes) {
  RecordingClock clock;
  ScopedClock scoped(clock);
  Stream stream;
  NdjsonEvents events(stream.Writer());
  events.Status(u"Flash Update In Progress, 10% Complete \r\n**********");
  events.Status(u"Flash Update In Progress, 10% Complete \r\n**********");
  events.Status(u"Flash Update In Progress, 20% Complete \r\n********************");
  // Blocks every 100 ms: progress at most every 250 ms, the last one whatever the time.
  for (uint64_t taken = 1000; taken <= 10000; taken += 1000) {
    events.Progress(taken, 10000);
    clock.now += 100;
  }
  events.Progress(10000, 10000);  // the final pause repeats the end: told once
  // The next transfer starts again from its first block.
  events.Progress(500, 1000);

  std::vector<uint64_t> progress;
  int statuses = 0;
  for (const auto& event : stream.Parsed()) {
    if (event["event"] == "status") ++statuses;
    if (event["event"] == "progress") progress.push_back(event["bytes"]);
  }
  EXPECT_EQ(statuses, 2);
  EXPECT_EQ(progress, (std::vector<uint64_t>{1000, 4000, 7000, 10000, 500}));
  const auto last = stream.Parsed().back();
  EXPECT_EQ(last["total"], 1000);
  EXPECT_TRUE(last["bytes_per_s"].is_null());  // no time has passed in this transfer yet
}

// A count thinning held back goes out before whatever follows the transfer: the last count
// of a transfer always reaches the reader, whether it is the total or where an abort left it.
TEST(NdjsonEvents, TheLastCountOfATransferIsNeverThinnedAway) {
  struct Row {
    const char* name;
    uint64_t lastCount;
    const char* follower;  // the event after the transfer; nullptr: none
    std::vector<uint64_t> expected;
  } rows[] = {
      {"the total, 20 ms after the count before", 10000, nullptr, {1000, 10000}},
      {"aborted, then its message", 3000, "message", {1000, 3000}},
      {"failed, then the result", 3000, "result", {1000, 3000}},
      {"aborted, then only the exit", 2000, "exit", {1000, 2000}},
  };
  for (const Row& row : rows) {
    RecordingClock clock;
    ScopedClock scoped(clock);
    Stream stream;
    NdjsonEvents events(stream.Writer());
    events.Progress(1000, 10000);
    // A block every 20 ms: every count after the first falls within the thinning interval.
    for (uint64_t taken = 2000; taken <= row.lastCount; taken += 1000) {
      clock.now += 20;
      events.Progress(taken, 10000);
      // The status of the same block does not push a held count out: thinning stays in force.
      events.Status(FromUtf8("Flash Update In Progress, " + std::to_string(taken / 100) + "% Complete"));
    }
    const std::string follower = row.follower ? row.follower : "";
    if (follower == "message") events.Message(u"Flash Update ABORTED.", false);
    if (follower == "result") events.Result(RunSummary{});
    if (follower == "exit") events.Exit(7, "posix");

    std::vector<uint64_t> progress;
    std::vector<std::string> order;
    for (const auto& event : stream.Parsed()) {
      if (event["event"] == "progress") progress.push_back(event["bytes"]);
      if (event["event"] != "status") order.push_back(event["event"]);
    }
    EXPECT_EQ(progress, row.expected) << row.name;
    std::vector<std::string> expectedOrder(row.expected.size(), "progress");
    if (row.follower) expectedOrder.push_back(row.follower);
    EXPECT_EQ(order, expectedOrder) << row.name;
  }
}

TEST(NdjsonEvents, ResultCarriesASummaryRow) {
  Stream stream;
  NdjsonEvents events(stream.Writer());
  RunSummary summary;
  summary.port = "COM7";
  summary.device = "/dev/ttyUSB0";
  StepResult flash;
  flash.step = "flash";
  flash.bytesSent = 2500;
  flash.fileSize = 2500;
  flash.transferMs = 40;
  StepResult verify;
  verify.step = "verify";
  verify.reason = RunReason::RevisionMismatch;
  summary.steps = {flash, verify};
  summary.info = PrinterTexts{"2.05", "2.17", "28F160"};
  summary.verify = VerifyRecord{"2.19", "2.18", false};
  events.Result(summary);

  const Json result = stream.Parsed().at(0);
  EXPECT_EQ(result["event"], "result");
  EXPECT_EQ(result["port"], "COM7");
  EXPECT_EQ(result["device"], "/dev/ttyUSB0");
  EXPECT_EQ(result["outcome"], "failed");
  EXPECT_EQ(result["reason"], "revision_mismatch");
  EXPECT_EQ(result["bytes_sent"], 2500);
  EXPECT_EQ(result["info"]["firmware_rev"], "2.17");
  EXPECT_EQ(result["verify"]["found"], "2.18");
  ASSERT_EQ(result["steps"].size(), 2u);
  EXPECT_EQ(result["steps"][0]["outcome"], "ok");
  EXPECT_TRUE(result["steps"][0]["reason"].is_null());
  EXPECT_EQ(result["steps"][0]["transfer_ms"], 40);
  EXPECT_EQ(result["steps"][1]["reason"], "revision_mismatch");
}

// --events-fd=N: whole lines on the descriptor; a reader that went away costs one diagnostic
// line and never the run.
TEST(NdjsonEvents, DescriptorWriterWritesWholeLinesAndSurvivesAGoneReader) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::vector<std::string> diagnostics;
  ScopedDiagnosticSink sink([&](const std::string& line) { diagnostics.push_back(line); });
  const auto write = DescriptorLineWriter(fds[1]);
  write("{\"a\":1}\n");
  char buffer[32] = {};
  ASSERT_EQ(read(fds[0], buffer, sizeof buffer), 8);
  EXPECT_STREQ(buffer, "{\"a\":1}\n");
  close(fds[0]);
  write("{}\n");
  write("{}\n");
  close(fds[1]);
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0], "event stream (descriptor " + std::to_string(fds[1]) + "): cannot write: Broken pipe");
}

// --- the queue in front of a descriptor whose reader is slow or stuck

struct CollectedDiagnostics {
  std::vector<std::string> lines;
  ScopedDiagnosticSink sink{[this](const std::string& line) { lines.push_back(line); }};
};

// A pipe that holds one page, so that a few lines fill it.
struct SmallPipe {
  SmallPipe() {
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    EXPECT_GE(fcntl(fds[1], F_SETPIPE_SZ, 4096), 4096);
  }
  ~SmallPipe() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  // Fills it with lines "#...\n" that the reader skips.
  void Fill() {
    const int flags = fcntl(fds[1], F_GETFL);
    fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
    const std::string filler = std::string(63, '#') + "\n";
    while (write(fds[1], filler.data(), filler.size()) > 0) {
    }
    fcntl(fds[1], F_SETFL, flags);  // the queue must not rely on the owner's flags
  }
  // Reads lines (filler skipped) until one starts with `last`.
  std::vector<std::string> ReadUntil(const std::string& last) {
    std::vector<std::string> lines;
    std::string pending;
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) return lines;
      pending.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line[0] == '#') continue;
        lines.push_back(line);
        if (line.rfind(last, 0) == 0) return lines;
      }
    }
  }
  int fds[2] = {-1, -1};
};

std::string Padded(const std::string& name, size_t size = 100) {
  return name + std::string(size - name.size() - 1, '.') + "\n";
}

// A reader that takes nothing: every push returns at once, progress counts stand in for each
// other, and the lines the reader gets once it reads are whole, the last ones included.
TEST(EventLineQueue, AStuckReaderNeverHoldsTheWriterAndGetsTheLastLinesWhole) {
  SmallPipe pipe;
  CollectedDiagnostics diagnostics;
  EventLineQueue queue(pipe.fds[1], {64 * 1024, 60000});
  queue.Push(Padded("start"), EventLineKind::Other);
  for (int i = 0; i < 2000; ++i) {
    queue.Push(Padded("progress " + std::to_string(i)), EventLineKind::Progress);
    if (i % 20 == 0) queue.Push(Padded("status " + std::to_string(i)), EventLineKind::Status);
  }
  queue.Push(Padded("result"), EventLineKind::Final);
  queue.Push(Padded("exit"), EventLineKind::Final);
  EXPECT_GT(queue.Dropped(), 1900u);

  std::vector<std::string> lines;
  std::thread reader([&] { lines = pipe.ReadUntil("exit"); });
  queue.Finish();
  reader.join();
  ASSERT_GE(lines.size(), 4u);
  for (const auto& line : lines) EXPECT_EQ(line.size(), 99u) << line;
  EXPECT_EQ(lines.front().rfind("start", 0), 0u);
  EXPECT_EQ(lines[lines.size() - 3].rfind("progress 1999", 0), 0u);  // the newest count
  EXPECT_EQ(lines[lines.size() - 2].rfind("result", 0), 0u);
  EXPECT_EQ(lines.back().rfind("exit", 0), 0u);
  // Said once, at the end.
  ASSERT_EQ(diagnostics.lines.size(), 1u);
  EXPECT_EQ(diagnostics.lines[0], "event stream (descriptor " + std::to_string(pipe.fds[1]) +
                                      "): the reader fell behind: " + std::to_string(queue.Dropped()) +
                                      " events dropped (" + std::to_string(queue.DroppedProgress()) +
                                      " of them progress)");
}

// Over its bound the queue drops status texts first, then the count, then other lines; a
// line the reader has begun is finished, and the last lines are never dropped.
TEST(EventLineQueue, OverItsBoundTheLeastNeededLinesGoFirst) {
  SmallPipe pipe;
  CollectedDiagnostics diagnostics;
  // The first line is longer than the pipe: the reader gets its beginning at once, one page.
  const std::string begun = Padded("begun", 6000);
  EventLineQueue queue(pipe.fds[1], {begun.size() - PIPE_BUF + 350, 60000});
  queue.Push(begun, EventLineKind::Other);
  pipe.Fill();
  const std::pair<const char*, EventLineKind> pushed[] = {
      {"A", EventLineKind::Other},    {"S1", EventLineKind::Status}, {"P1", EventLineKind::Progress},
      {"S2", EventLineKind::Status},  {"P2", EventLineKind::Progress}, {"R", EventLineKind::Final},
      {"B", EventLineKind::Other},    {"X", EventLineKind::Final},   {"F", EventLineKind::Final},
  };
  for (const auto& [name, kind] : pushed) queue.Push(Padded(name), kind);

  std::vector<std::string> lines;
  std::thread reader([&] { lines = pipe.ReadUntil("F"); });
  queue.Finish();
  reader.join();
  std::vector<std::string> names;
  for (const auto& line : lines) names.push_back(line.substr(0, line.find('.')));
  EXPECT_EQ(names, (std::vector<std::string>{"begun", "R", "X", "F"}));
  EXPECT_EQ(lines.front().size() + 1, begun.size());
  EXPECT_EQ(queue.Dropped(), 6u);
  EXPECT_EQ(queue.DroppedProgress(), 2u);
}

// Nobody reads at the end either: the wait for the last lines is bounded and says so; a
// second interrupt (the stop predicate) ends it at once, however long it may be.
TEST(EventLineQueue, TheWaitForTheLastLinesIsBounded) {
  const struct {
    uint32_t waitMs;
    int stopAt;  // the predicate's answer turns true at this question; 0: no predicate
    const char* said;
  } rows[] = {
      {50, 0, "the reader took none of the last 2 events within 50 ms"},
      {600000, 2, "the reader took none of the last 2 events before the wait was interrupted"},
  };
  for (const auto& row : rows) {
    SmallPipe pipe;
    CollectedDiagnostics diagnostics;
    EventLineQueue queue(pipe.fds[1], {64 * 1024, row.waitMs});
    pipe.Fill();
    queue.Push(Padded("result"), EventLineKind::Final);
    queue.Push(Padded("exit"), EventLineKind::Final);
    int asked = 0;
    if (row.stopAt == 0) queue.Finish();
    else queue.Finish([&] { return ++asked == row.stopAt; });
    EXPECT_EQ(asked, row.stopAt);
    EXPECT_EQ(queue.Queued(), 2u);
    EXPECT_EQ(diagnostics.lines, (std::vector<std::string>{"event stream (descriptor " +
                                                           std::to_string(pipe.fds[1]) + "): " + row.said}));
  }
}

// A reader that went away is said once; nothing more is written or waited for.
TEST(EventLineQueue, AReaderThatWentAwayIsSaidOnce) {
  SmallPipe pipe;
  CollectedDiagnostics diagnostics;
  EventLineQueue queue(pipe.fds[1], {64 * 1024, 600000});
  close(pipe.fds[0]);
  pipe.fds[0] = -1;
  queue.Push(Padded("start"), EventLineKind::Other);
  queue.Push(Padded("result"), EventLineKind::Final);
  queue.Finish();
  EXPECT_EQ(queue.Queued(), 0u);
  EXPECT_EQ(diagnostics.lines, (std::vector<std::string>{"event stream (descriptor " + std::to_string(pipe.fds[1]) +
                                                         "): cannot write: Broken pipe"}));
}

// A forwarded line is classed by its event name wherever the member stands; a name inside a
// text is no name.
TEST(EventLineQueue, ForwardedLinesAreClassedByTheirEventName) {
  const std::pair<const char*, EventLineKind> rows[] = {
      {R"({"v":1,"event":"progress","bytes":1})", EventLineKind::Progress},
      {R"({"bytes":1,"bytes_per_s":2,"event":"progress","port":"COM7"})", EventLineKind::Progress},
      {R"({"event":"status","text":"x"})", EventLineKind::Status},
      {R"({"bytes_sent":0,"device":"/dev/a-very-long-device-name-that-pushes-the-name-far-to-the-right","event":"result"})",
       EventLineKind::Final},
      {R"({"event":"exit","status":0})", EventLineKind::Final},
      {R"({"event":"start","port":"COM7"})", EventLineKind::Other},
      {R"({"event":"progressive"})", EventLineKind::Other},
      {R"({"event":"status","text":"\"event\":\"result\""})", EventLineKind::Status},
      {R"({"text":"\"event\":\"result\""})", EventLineKind::Other},
      {"download: COM7: cannot open the port", EventLineKind::Other},
  };
  for (const auto& [line, kind] : rows) EXPECT_EQ(EventLineKindOf(line), kind) << line;
}

TEST(RunRecorder, ANotedReasonDecidesOverTheJobsAnswerAndPausesAreCounted) {
  RecordingClock clock;
  ScopedClock scoped(clock);
  RunRecorder recorder;
  struct Row {
    bool succeeded;
    std::optional<RunReason> noted;
    RunReason expected;
  } rows[] = {
      {true, std::nullopt, RunReason::Ok},
      {false, std::nullopt, RunReason::Failed},
      {false, RunReason::PortBusy, RunReason::PortBusy},
      {true, RunReason::Aborted, RunReason::Aborted},  // an aborted download still answers 1
  };
  for (const Row& row : rows) {
    recorder.BeginStep("flash");
    SleepMs(200);
    recorder.Duration(RunPhase::Query, 30);
    if (row.noted) recorder.Failure(*row.noted);
    recorder.Message(u"said last", true);
    const StepResult& step = recorder.EndStep(row.succeeded);
    EXPECT_EQ(step.reason, row.expected) << ReasonCode(row.expected);
    EXPECT_EQ(step.pauseMs, 200u);
    EXPECT_EQ(step.totalMs, 200u);
    EXPECT_EQ(step.queryMs, 30u);
    EXPECT_EQ(step.text, "said last");
  }
  EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{200, 200, 200, 200}));  // passed on, not swallowed
  EXPECT_EQ(recorder.Summary().reason(), RunReason::Failed);  // the first failed step
}

TEST(ExitCodes, EveryCauseHasItsDocumentedStatus) {
  const std::pair<RunReason, int> rows[] = {
      {RunReason::Ok, 0},
      {RunReason::Failed, 1},
      {RunReason::PortOpenFailed, 3},
      {RunReason::PortBusy, 3},
      {RunReason::NoPort, 3},
      {RunReason::PortWriteFailed, 3},
      {RunReason::FileUnreadable, 4},
      {RunReason::FileEmpty, 4},
      {RunReason::FileReadFailed, 4},
      {RunReason::TransferFailed, 5},
      {RunReason::Stalled, 5},
      {RunReason::SpeedSwitchFailed, 5},
      {RunReason::RevisionMismatch, 6},
      {RunReason::Aborted, 7},
      {RunReason::Declined, 8},
      {RunReason::NoAnswer, 9},
      {RunReason::RevisionUnreadable, 9},
  };
  std::set<std::string> codes;
  for (const auto& [reason, status] : rows) {
    EXPECT_EQ(PosixExitCode(reason), status) << ReasonCode(reason);
    EXPECT_TRUE(codes.insert(ReasonCode(reason)).second) << ReasonCode(reason);
  }
  EXPECT_EQ(kExitUsage, 2);
}

TEST(SettingsEdit, OnlyKnownNamesWithValuesInRange) {
  struct Row {
    const char* text;
    bool valid;
  } rows[] = {{"speed=0", true},        {"speed=5", true},        {"speed=6", false},    {"speed=-1", false},
              {"speed=", false},        {"speed=3x", false},      {"no-messages=1", true}, {"no-messages=2", false},
              {"xon-xoff=0", true},     {"xonxoff=0", false},     {"speed", false},      {"", false}};
  for (const Row& row : rows) EXPECT_EQ(ParseSettingChange(row.text).has_value(), row.valid) << row.text;

  SettingsStore settings;
  for (const char* text : {"speed=1", "no-messages=1", "xon-xoff=0"}) ApplySettingChange(settings, *ParseSettingChange(text));
  EXPECT_EQ(settings.GetSpeedIndex(), 1);
  EXPECT_EQ(settings.GetNoMessages(), 1);
  EXPECT_EQ(settings.GetXonXoff(), 0);
}

TEST(SettingsEdit, SettingsAsJsonDecodeTheLine) {
  SettingsStore settings;
  settings.SetPortName(u"COM7");
  settings.SetFilePath(u"/fw/x.bot");
  CommConfigBytes line = commconfig::DefaultCommConfig();
  commconfig::SetBits(line, commconfig::fOutX | commconfig::fInX);
  settings.CopyCommConfigIn(line.data());
  NetworkPortsBytes ports{};
  const std::u16string endpoints = u" 10.0.0.5:9100 IP_printer";
  std::memcpy(ports.data(), endpoints.data(), endpoints.size() * 2);
  settings.CopyNetworkPortsIn(ports.data());
  std::ostringstream out;
  WriteSettingsJson(settings, out);

  const Json json = Json::parse(out.str());
  EXPECT_EQ(json["port"], "COM7");
  EXPECT_EQ(json["file"], "/fw/x.bot");
  EXPECT_EQ(json["speed_index"], 3);
  EXPECT_EQ(json["xon_xoff"], 1);
  EXPECT_EQ(json["line"]["baud"], 9600);
  EXPECT_EQ(json["line"]["data_bits"], 8);
  EXPECT_EQ(json["line"]["parity"], "none");
  EXPECT_EQ(json["line"]["stop_bits"], 1);
  EXPECT_EQ(json["line"]["handshake"], "xon");
  EXPECT_EQ(json["line"]["dtr"], "on");
  EXPECT_EQ(json["network_ports"], Json::array({"10.0.0.5:9100", "IP_printer"}));

  SettingsStore fresh;
  std::ostringstream none;
  WriteSettingsJson(fresh, none);
  EXPECT_TRUE(Json::parse(none.str())["line"].is_null());
}

TEST(ProgramOptions, MachineOptions) {
  struct Row {
    std::vector<const char*> args;
    bool valid;
    std::function<bool(const ProgramOptions&)> check;
  } rows[] = {
      {{"--events=ndjson"}, true, [](auto& o) { return o.events && o.eventsFd == 1; }},
      {{"--events=ndjson", "--events-fd=5"}, true, [](auto& o) { return o.eventsFd == 5; }},
      {{"--events=xml"}, false, nullptr},
      {{"--events-fd=x"}, false, nullptr},
      {{"--exit-codes=posix"}, true, [](auto& o) { return o.exitCodesPosix; }},
      {{"--exit-codes=bsd"}, false, nullptr},
      {{"--yes"}, true, [](auto& o) { return o.answer == std::optional<bool>(true); }},
      {{"--no"}, true, [](auto& o) { return o.answer == std::optional<bool>(false); }},
      {{"--yes", "--no"}, false, nullptr},
      {{"--stop-on-error", "--settings"}, true, [](auto& o) { return o.stopOnError && o.settings; }},
      // The value of --set never reaches the passes: "speed=3" would read as -s.
      {{"--set", "speed=3", "-exit"}, true,
       [](auto& o) { return o.sets.size() == 1 && o.arguments == std::vector<Text>{u"--set", u"-exit"}; }},
      {{"--set=xon-xoff=0"}, true, [](auto& o) { return o.sets.size() == 1 && o.sets[0].value == 0; }},
      {{"--set", "speed=9"}, false, nullptr},
      {{"--set"}, false, nullptr},
  };
  for (const Row& row : rows) {
    std::vector<const char*> argv = {"download"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const auto options = ParseProgramOptions(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(options.invalid.empty(), row.valid) << row.args[0];
    EXPECT_TRUE(options.unknown.empty()) << row.args[0];
    if (row.check) {
      EXPECT_TRUE(row.check(options)) << row.args[0];
    }
  }
}

TEST(Sha256, KnownDigestsAcrossBlockBoundaries) {
  const std::pair<std::string, std::string> rows[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [input, hex] : rows) {
    // Fed in uneven pieces, as a file is read.
    Sha256 sha;
    for (size_t at = 0; at < input.size(); at += 777) {
      const size_t n = std::min<size_t>(777, input.size() - at);
      sha.Update(reinterpret_cast<const uint8_t*>(input.data() + at), n);
    }
    EXPECT_EQ(sha.FinishHex(), hex) << input.size();
  }
}

}  // namespace
