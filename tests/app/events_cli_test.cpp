// The event stream and the script-friendly outcomes as a line controller meets them: the built
// program in a child process against the simulated printer, its standard output parsed line by
// line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "printer_sim.h"
#include "settings/settings_store.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// The text the program gives when the boot file cannot be opened; it must appear both as the
// failed step's text and on standard error.
constexpr char kBootFileError[] = "Boot File Error !  Could not open file.";

// Every line of standard output is one event of schema 1, in time order.
std::vector<Json> Events(const std::string& out) {
  // Splits standard output at each newline and parses every piece as one JSON event; a trailing
  // piece without a newline fails the test and is dropped. Each event must carry v 1 and a t_ms no
  // smaller than the one before, starting from 0. A line that is not JSON makes Json::parse throw,
  // which also fails the test.
  std::vector<Json> events;
  size_t at = 0;
  int64_t lastTime = 0;
  while (at < out.size()) {
    const size_t end = out.find('\n', at);
    EXPECT_NE(end, std::string::npos) << "a line without its end: " << out.substr(at);
    if (end == std::string::npos) break;
    const Json event = Json::parse(out.substr(at, end - at));
    EXPECT_EQ(event["v"], 1) << event.dump();
    EXPECT_GE(event["t_ms"].get<int64_t>(), lastTime) << event.dump();
    lastTime = event["t_ms"];
    events.push_back(event);
    at = end + 1;
  }
  return events;
}

// Keeps the events with the given name, in stream order.
std::vector<Json> Named(const std::vector<Json>& events, const std::string& name) {
  std::vector<Json> named;
  for (const auto& event : events)
    if (event["event"] == name) named.push_back(event);
  return named;
}

// The text of each message event, in stream order, for counting and comparing.
std::vector<std::string> MessageTexts(const std::vector<Json>& events) {
  std::vector<std::string> texts;
  for (const auto& event : Named(events, "message")) texts.push_back(event["text"]);
  return texts;
}

class EventsCli : public ::testing::Test {
 protected:
  // Points PROGRAMDATA at the temporary directory, so the settings the child reads and writes are
  // the ones Stored() loads. CUPS_SERVER names a socket path inside that same directory.
  std::map<std::string, std::string> Env() const {
    return {{"PROGRAMDATA", data.path()}, {"CUPS_SERVER", data.path() + "/no-scheduler.sock"}};
  }
  // The machine's own devices stay out (an empty umockdev testbed) unless the run needs the
  // simulated printer's pty, which lives outside any testbed.
  std::vector<std::string> Command(std::vector<std::string> args, bool onPty) const {
    // The built binary is always the program run; without a pty it is placed after "umockdev-run
    // --", which then starts it.
    std::vector<std::string> argv = {FWDL_DOWNLOAD_BINARY};
    if (!onPty) argv.insert(argv.begin(), {"/usr/bin/umockdev-run", "--"});
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  // onPty defaults to true, so a run not on the simulated pty must ask for the testbed explicitly.
  RunResult Run(std::vector<std::string> args, bool onPty = true) { return RunProgram(Command(args, onPty), Env()); }
  // Fills the boot file with a fixed, repeatable pattern, byte i being (i*131 + i/977) & 0xFF:
  // byte 1 is 131, byte 2 is 262 & 0xFF = 6, and byte 977 is (127987 + 1) & 0xFF = 244. Writes it
  // as sample.bot in the temporary directory and returns the bytes so a test can compare digests.
  std::string WriteBootFile(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    WriteFileBytes(data / "sample.bot", bytes);
    return bytes;
  }
  // Loads the stored settings as the child left them, with PROGRAMDATA set to the temporary
  // directory while the store loads.
  SettingsStore Stored() {
    ScopedEnv env("PROGRAMDATA", data.path());
    SettingsStore stored;
    stored.Load(kSettingsFileName);
    return stored;
  }

  // The temporary program-data directory; data / name gives the path of a file inside it.
  ScopedProgramData data;
};

TEST_F(EventsCli, FlashAndVerifyOverAPtyEventByEvent) {
  const std::string image = WriteBootFile(50000);
  sim::PrinterSim printer;
  // The 7 pairs the pty with COM7: the start and result events later report this slave path as the
  // device behind -port:COM7.
  const std::string slave = printer.StartPty(data.path(), 7);
  const RunResult r = Run({"--events=ndjson", "-port:COM7", "-readfile:" + (data / "sample.bot"), "-s", "-flash",
                           "-verify:2.18", "-exit"});
  // With classic exit codes, a run whose verify matched ends with 1, as the exit event below
  // confirms.
  EXPECT_EQ(r.status, 1) << r.err;
  const auto events = Events(r.out);
  // The checks below read the first event and the last two, so at least four must exist.
  ASSERT_GE(events.size(), 4u) << r.out;

  const Json& start = events.front();
  EXPECT_EQ(start["event"], "start");
  EXPECT_EQ(start["version"], "1.0.0.0");
  EXPECT_EQ(start["port"], "COM7");
  EXPECT_EQ(start["device"], slave);
  EXPECT_EQ(start["file"], data / "sample.bot");
  EXPECT_EQ(start["file_size"], 50000);
  EXPECT_EQ(start["sha256"], sim::Sha256Hex(image));

  const auto info = Named(events, "info");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0]["boot_loader_rev"], "2.05");
  EXPECT_EQ(info[0]["firmware_rev"], "2.17");
  EXPECT_EQ(info[0]["flash_id"], "28F160");

  const auto speed = Named(events, "speed_switch");
  ASSERT_EQ(speed.size(), 1u);
  EXPECT_EQ(speed[0]["from_baud"], 19200);
  EXPECT_EQ(speed[0]["to_baud"], 115200);
  EXPECT_EQ(speed[0]["ok"], true);

  const auto progress = Named(events, "progress");
  ASSERT_FALSE(progress.empty());
  uint64_t taken = 0;
  // Counts never go back and each names the whole file as its total; the last must reach all 50000
  // bytes.
  for (const auto& event : progress) {
    EXPECT_GE(event["bytes"].get<uint64_t>(), taken);
    taken = event["bytes"];
    EXPECT_EQ(event["total"], 50000);
  }
  EXPECT_EQ(taken, 50000u);

  const auto statuses = Named(events, "status");
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.front()["text"], "Communicating with Printer");
  const auto messages = MessageTexts(events);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].rfind("Flash Update DONE. \n\nFile Downloaded: " + (data / "sample.bot") + "\n\n", 0), 0u);
  EXPECT_EQ(messages[1], "Verify Successful.");
  EXPECT_EQ(messages[2], "Exiting Printer Configuration.");
  EXPECT_EQ(Named(events, "message")[1]["box"], false);  // -s

  const auto verify = Named(events, "verify");
  ASSERT_EQ(verify.size(), 1u);
  EXPECT_EQ(verify[0]["expected"], "2.18");
  EXPECT_EQ(verify[0]["found"], "2.18");
  EXPECT_EQ(verify[0]["matched"], true);

  // The result is the event just before the exit event, which ends the stream.
  const Json& result = events[events.size() - 2];
  ASSERT_EQ(result["event"], "result");
  EXPECT_EQ(result["port"], "COM7:");  // the selector's entry the jobs ran on
  EXPECT_EQ(result["device"], slave);
  EXPECT_EQ(result["outcome"], "ok");
  EXPECT_TRUE(result["reason"].is_null());
  EXPECT_EQ(result["bytes_sent"], 50000);
  EXPECT_EQ(result["info"]["flash_id"], "28F160");
  ASSERT_EQ(result["steps"].size(), 2u);
  EXPECT_EQ(result["steps"][0]["step"], "flash");
  EXPECT_EQ(result["steps"][0]["outcome"], "ok");
  EXPECT_EQ(result["steps"][0]["bytes_sent"], 50000);
  // The flash step's pauses must add up to at least 6800 ms.
  EXPECT_GE(result["steps"][0]["pause_ms"].get<int>(), 5000 + 1600 + 200);  // final pause, speed switch, after the query
  EXPECT_EQ(result["steps"][1]["step"], "verify");
  EXPECT_EQ(result["steps"][1]["outcome"], "ok");

  const Json& exit = events.back();
  EXPECT_EQ(exit["event"], "exit");
  EXPECT_EQ(exit["status"], 1);
  EXPECT_EQ(exit["exit_codes"], "classic");

  // The simulator must have received the image, and its digest must match the file's.
  ASSERT_TRUE(printer.WaitForImage(5000ms));
  EXPECT_EQ(printer.Report().images[0].sha256_hex, sim::Sha256Hex(image));
}

// A flash that cannot start: the reason and the text in the result; the -verify: after it runs
// unless --stop-on-error ends the command line there.
TEST_F(EventsCli, FailedFlashSaysWhyAndStopOnErrorEndsTheCommandLine) {
  // One simulated printer serves both rows, so its revision-query count is read before each run
  // and compared as a difference.
  sim::PrinterSim printer;
  printer.StartPty(data.path(), 7);
  struct Row {
    bool stopOnError;
    std::vector<std::string> steps;
    int revisionQueries;
  } rows[] = {{false, {"flash", "verify"}, 1}, {true, {"flash"}, 0}};
  for (const Row& row : rows) {
    std::vector<std::string> args = {"--events=ndjson", "--exit-codes=posix", "-port:COM7",
                                     "-readfile:" + (data / "missing.bot"), "-flash", "-verify:2.18", "-exit"};
    if (row.stopOnError) args.insert(args.begin(), "--stop-on-error");
    const int queriesBefore = printer.Report().revision_queries;
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 4) << r.err;
    const auto events = Events(r.out);
    ASSERT_FALSE(events.empty());
    // The file is missing, so the start event carries no size or digest.
    EXPECT_TRUE(events.front()["file_size"].is_null());
    EXPECT_TRUE(events.front()["sha256"].is_null());
    const auto results = Named(events, "result");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["outcome"], "failed");
    EXPECT_EQ(results[0]["reason"], "file_unreadable");
    std::vector<std::string> steps;
    for (const auto& step : results[0]["steps"]) steps.push_back(step["step"]);
    EXPECT_EQ(steps, row.steps);
    EXPECT_EQ(results[0]["steps"][0]["reason"], "file_unreadable");
    EXPECT_EQ(results[0]["steps"][0]["text"], kBootFileError);
    EXPECT_EQ(events.back()["status"], 4);
    EXPECT_EQ(events.back()["exit_codes"], "posix");
    const auto messages = MessageTexts(events);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Exiting Printer Configuration."), row.stopOnError ? 0 : 1);
    EXPECT_EQ(printer.Report().revision_queries - queriesBefore, row.revisionQueries);
    // The messages went to standard error: standard output holds the events alone.
    EXPECT_NE(r.err.find(kBootFileError), std::string::npos);
  }
}

TEST_F(EventsCli, InterruptedDownloadEndsTheStreamAsAborted) {
  // 8 MiB (8u << 20 = 8388608 bytes) against a printer that stops reading after 100000, so the
  // download is still under way when the interrupt comes.
  WriteBootFile(8u << 20);
  sim::SimConfig config;
  config.faults.stop_reading_after = 100000;
  config.keep_bytes = 1 << 20;
  sim::PrinterSim printer(config);
  const uint16_t port = printer.StartTcp();
  // Started as a ChildProcess rather than through Run so the test can signal it mid-run; false
  // wraps it in the empty testbed, since the printer listens on TCP, not on a pty.
  ChildProcess child(Command({"--events=ndjson", "--exit-codes=posix", "-port:127.0.0.1:" + std::to_string(port),
                              "-readfile:" + (data / "sample.bot"), "-flash", "-exit"},
                             false),
                     Env());
  // Signals only once the printer has stopped reading and the child has reported progress, so the
  // interrupt lands inside the transfer.
  ASSERT_TRUE(printer.WaitUntil([](const sim::SimReport& r) { return r.stopped_reading; }, 30000ms));
  ASSERT_TRUE(child.WaitForStderr("Flash Update In Progress", 30000ms));
  child.Signal(SIGINT);
  const auto status = child.Wait(60000ms);
  ASSERT_TRUE(status.has_value()) << child.Stderr();
  // Status 7 is the aborted cause; the stream must still close with the result and exit events,
  // and the bytes sent lie strictly between none and the whole file.
  EXPECT_EQ(*status, 7);
  const auto events = Events(child.Stdout());
  const auto messages = MessageTexts(events);
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Flash Update ABORTED."), messages.end());
  const auto results = Named(events, "result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["reason"], "aborted");
  EXPECT_EQ(results[0]["steps"][0]["reason"], "aborted");
  const uint64_t sent = results[0]["steps"][0]["bytes_sent"];
  EXPECT_GT(sent, 0u);
  EXPECT_LT(sent, 8u << 20);
  EXPECT_EQ(events.back()["event"], "exit");
  EXPECT_EQ(events.back()["status"], 7);
}

// One row per cause a script tells apart; each run also names the cause in its result event.
TEST_F(EventsCli, PosixExitCodesByCause) {
  WriteBootFile(300000);
  const std::string file = "-readfile:" + (data / "sample.bot");
  // holdPort makes the test open and lock the pty itself, so the child finds the port busy.
  struct Row {
    const char* name;
    std::function<void(sim::SimConfig&)> printer;  // none: no printer behind COM7
    std::vector<std::string> args;
    int status;
    const char* reason;  // nullptr: ok, or no result (usage)
    bool holdPort = false;
  } rows[] = {
      {"usage", nullptr, {"--events=xml", "-exit"}, 2, nullptr},
      {"ok", [](sim::SimConfig&) {}, {"-verify:2.18", "-exit"}, 0, nullptr},
      {"no port behind the name", nullptr, {"-verify:2.18", "-exit"}, 3, "port_open_failed"},
      {"port claimed", [](sim::SimConfig&) {}, {"-verify:2.18", "-exit"}, 3, "port_busy", true},
      {"boot file", [](sim::SimConfig&) {}, {"-readfile:" + (data / "none.bot"), "-flash", "-exit"}, 4, "file_unreadable"},
      {"stall", [](sim::SimConfig& c) { c.faults.stop_reading_after = 20000; }, {"--stall-limit=1", file, "-flash"}, 5,
       "stalled"},
      {"mismatch", [](sim::SimConfig&) {}, {"-verify:2.19", "-exit"}, 6, "revision_mismatch"},
      {"declined", [](sim::SimConfig& c) { c.answers.boot_loader_rev = "1.96\r"; }, {file, "-flash", "-exit"}, 8,
       "declined"},
      {"silent", [](sim::SimConfig& c) { c.faults.silent = true; }, {"-verify:2.18", "-exit"}, 9, "no_answer"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::SimConfig config;
    // A row's printer function adjusts the simulator before it starts: stop reading after 20000
    // bytes for the stall, a boot loader revision "1.96\r" that draws the question, or silence.
    if (row.printer) row.printer(config);
    sim::PrinterSim printer(config);
    std::string slave;
    // Only a row with a printer gets a pty; slave stays empty otherwise.
    if (row.printer) slave = printer.StartPty(data.path(), 7);
    int held = -1;
    if (row.holdPort) {
      // Opened non-blocking and without becoming the test's controlling terminal, then locked
      // exclusively without waiting, so the child meets a port already claimed.
      held = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(held, 0);
      ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    }
    std::vector<std::string> args = {"--exit-codes=posix", "--events=ndjson", "-port:COM7"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    // Without a printer COM7 must not reach a serial device of this machine.
    const RunResult r = Run(args, row.printer != nullptr);
    // Released only after the child has finished.
    if (held >= 0) close(held);
    EXPECT_EQ(r.status, row.status) << r.err;
    // A usage error (status 2, here --events=xml) ends before any event, so standard output stays
    // empty.
    if (row.status == 2) {
      EXPECT_EQ(r.out, "");
      continue;
    }
    const auto events = Events(r.out);
    const auto results = Named(events, "result");
    ASSERT_EQ(results.size(), 1u) << r.out;
    if (row.reason) {
      EXPECT_EQ(results[0]["reason"], row.reason);
    } else {
      EXPECT_TRUE(results[0]["reason"].is_null());
    }
    EXPECT_EQ(events.back()["status"], row.status);
    // With no terminal and no --yes the revision question is answered no, which is the declined
    // cause, status 8.
    if (std::string(row.name) == "declined") {
      const auto questions = Named(events, "question");
      ASSERT_EQ(questions.size(), 1u);
      EXPECT_EQ(questions[0]["answer"], "no");
      EXPECT_EQ(questions[0]["answered_by"], "no_terminal");
    }
  }
}

// The same revision warning as the declined row, but --yes answers it, so a one-byte file flashes
// and the run ends with 0.
TEST_F(EventsCli, YesAnswersTheRevisionWarningWithoutATerminal) {
  const std::string image = WriteBootFile(1);
  sim::SimConfig config;
  config.answers.boot_loader_rev = "1.96\r";
  sim::PrinterSim printer(config);
  printer.StartPty(data.path(), 7);
  const RunResult r = Run({"--yes", "--events=ndjson", "--exit-codes=posix", "--set", "speed=0", "-port:COM7",
                           "-readfile:" + (data / "sample.bot"), "-flash", "-exit"});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto events = Events(r.out);
  const auto questions = Named(events, "question");
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0]["answer"], "yes");
  EXPECT_EQ(questions[0]["answered_by"], "option");
  EXPECT_EQ(Named(events, "result").at(0)["outcome"], "ok");
  EXPECT_TRUE(Named(events, "speed_switch").empty());  // --set speed=0 held for this run
  ASSERT_TRUE(printer.WaitForImage(5000ms));
  EXPECT_EQ(printer.Report().images[0].length, 1u);
}

TEST_F(EventsCli, SetChangesStoredSettingsAndSettingsShowsThem) {
  // Both --set forms are accepted; the values reach the stored settings file, along with the port
  // from -port:COM4.
  const RunResult set = Run({"--set", "speed=1", "--set=no-messages=1", "--set", "xon-xoff=0", "-port:COM4", "-exit"},
                            false);
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, "");  // "No Messages" is on from the start of this run
  const SettingsStore stored = Stored();
  EXPECT_EQ(stored.GetSpeedIndex(), 1);
  EXPECT_EQ(stored.GetNoMessages(), 1);
  EXPECT_EQ(stored.GetXonXoff(), 0);

  // --settings prints the stored settings as one JSON object, including the port the previous run
  // stored.
  const RunResult shown = Run({"--settings"}, false);
  EXPECT_EQ(shown.status, 0);
  const Json json = Json::parse(shown.out);
  EXPECT_EQ(json["port"], "COM4");
  EXPECT_EQ(json["speed_index"], 1);
  EXPECT_EQ(json["no_messages"], 1);
  EXPECT_EQ(json["xon_xoff"], 0);

  // speed=7 is out of range: a usage error naming the setting, and the stored speed stays 1.
  const RunResult bad = Run({"--set", "speed=7", "-exit"}, false);
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("speed=7"), std::string::npos);
  EXPECT_EQ(Stored().GetSpeedIndex(), 1);
}

TEST_F(EventsCli, InfoAsJson) {
  sim::PrinterSim printer;
  const std::string slave = printer.StartPty(data.path(), 7);
  // --info --json prints one JSON object holding the device and the printer's three revision texts
  // when the port answers.
  const RunResult ok = Run({"-port:COM7", "--info", "--json"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  const Json read = Json::parse(ok.out);
  EXPECT_EQ(read["ok"], true);
  EXPECT_EQ(read["device"], slave);
  EXPECT_EQ(read["boot_loader_rev"], "2.05");
  EXPECT_EQ(read["firmware_rev"], "2.17");
  EXPECT_EQ(read["flash_id"], "28F160");

  // COM8 has no pty behind it: status 1, and the JSON says ok false with the reason code and the
  // message text.
  const RunResult none = Run({"-port:COM8", "--info", "--json"});
  EXPECT_EQ(none.status, 1);
  const Json failed = Json::parse(none.out);  // the message went to standard error
  EXPECT_EQ(failed["ok"], false);
  EXPECT_EQ(failed["reason"], "port_open_failed");
  EXPECT_EQ(failed["message"], "Closing communications Port due to an Error. Communications request Failed.");
}

}  // namespace
