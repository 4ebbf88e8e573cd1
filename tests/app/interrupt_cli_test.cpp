// Interrupts and kills as an operator or a line controller sends them: the built program in a
// child process against the simulated printer (pty and TCP), SIGINT or SIGTERM in each phase of
// a run, a second signal, kill -9 while the settings are saved, and an events pipe nobody reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <nlohmann/json.hpp>

#include "printer_sim.h"
#include "settings/settings_store.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr char kAborted[] = "Flash Update ABORTED.";

std::vector<Json> Events(const std::string& out) {
  std::vector<Json> events;
  size_t at = 0;
  for (size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
    events.push_back(Json::parse(out.substr(at, end - at)));
  }
  EXPECT_EQ(at, out.size()) << "a line without its end: " << out.substr(at);
  return events;
}

std::vector<std::string> Texts(const std::vector<Json>& events, const std::string& name) {
  std::vector<std::string> texts;
  for (const auto& event : events)
    if (event["event"] == name && event.contains("text")) texts.push_back(event["text"]);
  return texts;
}

bool Contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

std::string BootFile(const std::string& folder, size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  WriteFileBytes(folder + "/sample.bot", bytes);
  return folder + "/sample.bot";
}

// One run's private world: its data folder and the environment that points at it.
struct RunFolder {
  std::map<std::string, std::string> Env() const {
    return {{"PROGRAMDATA", data.path()}, {"CUPS_SERVER", data.path() + "/no-scheduler.sock"}};
  }
  // The stored settings: nullopt when there is no file; a file that does not load whole fails.
  std::optional<SettingsStore> Stored() const {
    const std::string file = data / "Quillmor/SettingsDownload";
    if (!std::filesystem::exists(file)) return std::nullopt;
    ScopedEnv env("PROGRAMDATA", data.path());
    SettingsStore stored;
    EXPECT_TRUE(stored.Load(kSettingsFileName)) << std::filesystem::file_size(file) << " bytes";
    return stored;
  }
  TempDir data;
};

std::vector<std::string> Program(std::vector<std::string> args) {
  args.insert(args.begin(), FWDL_DOWNLOAD_BINARY);
  return args;
}

// --- one signal in each phase of a run

struct Phase {
  const char* name;
  bool tcp;
  std::function<void(sim::SimConfig&)> printer;
  size_t fileSize;
  std::vector<std::string> args;  // after the port and the boot file
  // Waits until the run is in the phase.
  std::function<bool(ChildProcess&, sim::PrinterSim&)> reached;
  bool flashAborted;   // the flash job closes with its abort text
  int matchedBefore;   // revision checks that matched before the interrupt
};

bool Received(sim::PrinterSim& printer, const std::function<bool(const sim::SimReport&)>& what) {
  return printer.WaitUntil(what, 30000ms);
}

const std::vector<Phase>& Phases() {
  static const std::vector<Phase> phases = {
      {"information query",
       false,
       [](sim::SimConfig& c) { c.faults.silent = true; },
       200000,
       {"-flash", "-verify:2.18", "-exit"},
       [](ChildProcess&, sim::PrinterSim& p) {
         return Received(p, [](const sim::SimReport& r) { return r.boot_loader_rev_queries > 0; });
       },
       true, 0},
      // After a revision that matched: the run still never exits 1.
      {"delay",
       false,
       [](sim::SimConfig&) {},
       200000,
       {"-verify:2.18", "-delay:600000", "-verify:2.18", "-exit"},
       [](ChildProcess& c, sim::PrinterSim&) {
         for (int i = 0; i < 1500 && c.Stdout().find("\"event\":\"verify\"") == std::string::npos; ++i)
           std::this_thread::sleep_for(20ms);
         return c.Stdout().find("\"event\":\"verify\"") != std::string::npos;
       },
       false, 1},
      {"transfer over a pty",
       false,
       [](sim::SimConfig& c) { c.faults.stop_reading_after = 20000; },
       200000,
       {"-flash", "-verify:2.18", "-exit"},
       [](ChildProcess& c, sim::PrinterSim& p) {
         return Received(p, [](const sim::SimReport& r) { return r.stopped_reading; }) &&
                c.WaitForStderr("Flash Update In Progress", 30000ms);
       },
       true, 0},
      {"transfer over TCP",
       true,
       [](sim::SimConfig& c) { c.faults.stop_reading_after = 100000; },
       8u << 20,
       {"-flash", "-verify:2.18", "-exit"},
       [](ChildProcess& c, sim::PrinterSim& p) {
         return Received(p, [](const sim::SimReport& r) { return r.stopped_reading; }) &&
                c.WaitForStderr("Flash Update In Progress", 30000ms);
       },
       true, 0},
      // Every byte is with the printer: the 10 s final pause is all that is left.
      {"final pause over TCP",
       true,
       [](sim::SimConfig&) {},
       200000,
       {"-flash", "-verify:2.18", "-exit"},
       [](ChildProcess&, sim::PrinterSim& p) {
         return Received(p, [](const sim::SimReport& r) { return r.image_bytes_so_far >= 200000; });
       },
       true, 0},
      {"verify",
       false,
       [](sim::SimConfig& c) { c.faults.answer[sim::Query::kRevision].unanswered = true; },
       200000,
       {"-verify:2.18", "-exit"},
       [](ChildProcess&, sim::PrinterSim& p) {
         return Received(p, [](const sim::SimReport& r) { return r.revision_queries > 0; });
       },
       false, 0},
  };
  return phases;
}

TEST(Interrupt, EndsTheRunInEachPhaseWithItsResultAndTheSettingsSaved) {
  struct Convention {
    int signal;
    bool posix;
    int status;
  } conventions[] = {{SIGINT, false, 0}, {SIGTERM, true, 7}};
  for (const Phase& phase : Phases()) {
    for (const Convention& convention : conventions) {
      SCOPED_TRACE(std::string(phase.name) + (convention.posix ? ", SIGTERM, posix" : ", SIGINT, classic"));
      RunFolder folder;
      sim::SimConfig config;
      config.keep_bytes = 1 << 20;
      phase.printer(config);
      sim::PrinterSim printer(config);
      std::string port = "COM7";
      if (phase.tcp) port = "127.0.0.1:" + std::to_string(printer.StartTcp());
      else printer.StartPty(folder.data.path(), 7);
      const std::string file = BootFile(folder.data.path(), phase.fileSize);

      std::vector<std::string> args = {"--events=ndjson", "-port:" + port, "-readfile:" + file};
      if (convention.posix) args.insert(args.begin(), "--exit-codes=posix");
      args.insert(args.end(), phase.args.begin(), phase.args.end());
      ChildProcess child(Program(args), folder.Env());
      ASSERT_TRUE(phase.reached(child, printer)) << child.Stderr();
      const int revisionQueries = printer.Report().revision_queries;
      child.Signal(convention.signal);
      const auto status = child.Wait(60000ms);
      ASSERT_TRUE(status.has_value()) << child.Stderr();
      EXPECT_EQ(*status, convention.status) << child.Stderr();

      const auto events = Events(child.Stdout());
      ASSERT_GE(events.size(), 3u);
      const Json& result = events[events.size() - 2];
      EXPECT_EQ(result["event"], "result");
      EXPECT_EQ(result["outcome"], "failed");
      EXPECT_EQ(result["reason"], "aborted");
      EXPECT_EQ(events.back()["event"], "exit");
      EXPECT_EQ(events.back()["status"], convention.status);

      // No option after the interrupt acted, and nothing claims success.
      const auto messages = Texts(events, "message");
      EXPECT_EQ(Contains(messages, kAborted), phase.flashAborted);
      EXPECT_EQ(std::count(messages.begin(), messages.end(), "Verify Successful."), phase.matchedBefore);
      EXPECT_FALSE(Contains(messages, "Verify Failed."));
      EXPECT_FALSE(Contains(messages, "Exiting Printer Configuration."));
      for (const auto& text : messages) EXPECT_EQ(text.find("DONE"), std::string::npos) << text;
      EXPECT_EQ(printer.Report().revision_queries, revisionQueries);

      const auto stored = folder.Stored();
      ASSERT_TRUE(stored.has_value());
      EXPECT_EQ(ToUtf8(stored->GetFilePath()), file);
    }
  }
}

// A second interrupt ends the program at once, without its result; a settings file that was
// not saved is not there at all (never empty).
TEST(Interrupt, ASecondSignalEndsAtOnce) {
  RunFolder folder;
  sim::SimConfig config;
  config.faults.answer[sim::Query::kRevision].unanswered = true;
  sim::PrinterSim printer(config);
  printer.StartPty(folder.data.path(), 7);
  ChildProcess child(Program({"--events=ndjson", "-port:COM7", "-verify:2.18", "-exit"}), folder.Env());
  ASSERT_TRUE(Received(printer, [](const sim::SimReport& r) { return r.revision_queries > 0; }));
  child.Signal(SIGINT);
  child.Signal(SIGTERM);
  const auto status = child.Wait(60000ms);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 128 + SIGTERM);
  EXPECT_EQ(child.Stdout().find("\"event\":\"exit\""), std::string::npos);
  EXPECT_FALSE(folder.Stored().has_value());
}

// --- the first save, killed

// Waits for the first entry event of `mask` on a name beginning with `prefix` in the folder.
bool AwaitEntry(int inotifyFd, uint32_t mask, const std::string& prefix) {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    pollfd entry{inotifyFd, POLLIN, 0};
    if (poll(&entry, 1, 30000) <= 0) return false;
    const ssize_t n = read(inotifyFd, buffer, sizeof buffer);
    if (n <= 0) return false;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((event->mask & mask) && event->len > 0 && std::string(event->name).rfind(prefix, 0) == 0) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

// Killed while the first save is under way (its temporary made, written, renamed), the run
// leaves either no settings file or a whole one; the next run reads it and clears up.
TEST(KilledSave, LeavesNoSettingsFileOrAWholeOne) {
  struct Row {
    const char* name;
    uint32_t mask;
    const char* prefix;
    std::vector<int> signals;
  } rows[] = {
      {"temporary made, kill -9", IN_CREATE, "SettingsDownload.tmp-", {SIGKILL}},
      {"temporary written, kill -9", IN_CLOSE_WRITE | IN_MODIFY, "SettingsDownload.tmp-", {SIGKILL}},
      {"renamed, kill -9", IN_MOVED_TO, "SettingsDownload", {SIGKILL}},
      {"temporary made, two interrupts", IN_CREATE, "SettingsDownload.tmp-", {SIGINT, SIGTERM}},
  };
  constexpr int kRounds = 5;
  for (const Row& row : rows) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(std::string(row.name) + ", round " + std::to_string(round));
      RunFolder folder;
      const std::string settingsFolder = folder.data.path() + "/Quillmor";
      std::filesystem::create_directories(settingsFolder);
      const int watch = inotify_init1(IN_CLOEXEC);
      ASSERT_GE(watch, 0);
      ASSERT_GE(inotify_add_watch(watch, settingsFolder.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO),
                0);
      {
        ChildProcess child(Program({"-port:COM4", "-readfile:/srv/fw/x.bot", "-exit"}), folder.Env());
        const bool reached = AwaitEntry(watch, row.mask, row.prefix);
        for (int signal : row.signals) child.Signal(signal);
        ASSERT_TRUE(child.Wait(30000ms).has_value());
        EXPECT_TRUE(reached);
      }
      close(watch);
      if (const auto stored = folder.Stored()) {
        EXPECT_EQ(ToUtf8(stored->GetPortName()), "COM4");
      }

      const RunResult next = RunProgram(Program({"-port:COM5", "-exit"}), folder.Env());
      EXPECT_EQ(next.status, 0) << next.err;
      const auto stored = folder.Stored();
      ASSERT_TRUE(stored.has_value());
      EXPECT_EQ(ToUtf8(stored->GetPortName()), "COM5");
      for (const auto& entry : std::filesystem::directory_iterator(settingsFolder))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
  }
}

// --- an events pipe nobody reads

// The run's events go to a FIFO whose reader never reads until the image is through: the
// transfer goes on at full speed, intermediate events are dropped and said to be, and the
// reader that finally reads gets whole lines ending with the result and the exit.
TEST(StuckEventsReader, NeverHoldsTheTransfer) {
  RunFolder folder;
  const std::string fifo = folder.data / "events";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_GE(fcntl(reader, F_SETPIPE_SZ, 4096), 4096);  // a page: the first events fill it
  // Over TCP: 100 blocks, each with its status text, and no pauses between them.
  sim::SimConfig config;
  config.keep_bytes = 1 << 20;
  sim::PrinterSim printer(config);
  const uint16_t port = printer.StartTcp();
  const std::string file = BootFile(folder.data.path(), 2000000);

  ChildProcess child({"/bin/sh", "-c", "exec \"$0\" \"$@\" 3>\"$EVENTS_FIFO\"", FWDL_DOWNLOAD_BINARY,
                      "--events=ndjson", "--events-fd=3", "--exit-codes=posix", "-port:127.0.0.1:" + std::to_string(port),
                      "-readfile:" + file, "-flash", "-exit"},
                     [&] {
                       auto env = folder.Env();
                       env["EVENTS_FIFO"] = fifo;
                       return env;
                     }());
  ASSERT_TRUE(printer.WaitForImage(60000ms)) << child.Stderr();
  EXPECT_EQ(printer.Report().images.at(0).length, 2000000u);

  // Now read, until the program closes its end.
  fcntl(reader, F_SETFL, 0);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(reader);
  const auto status = child.Wait(60000ms);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0) << child.Stderr();

  const auto events = Events(out);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["event"], "start");
  EXPECT_EQ(events[events.size() - 2]["event"], "result");
  EXPECT_EQ(events[events.size() - 2]["outcome"], "ok");
  EXPECT_EQ(events.back()["event"], "exit");
  EXPECT_NE(child.Stderr().find("event stream (descriptor 3): the reader fell behind: "), std::string::npos)
      << child.Stderr();
}

}  // namespace
