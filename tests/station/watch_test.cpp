// The pieces of a station that need no child process: when a port's printer arrives and
// leaves, which USB printer is flashed again, the board's lines, the options and the events.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/program_options.h"
#include "station/line_run_ports.h"
#include "station/line_run_state.h"
#include "station/watch_board.h"
#include "station/watch_events.h"
#include "station/watch_presence.h"

namespace {

using Args = std::vector<std::string>;

// Each step is one poll's answer and the change it must bring. Misses before any answer change
// nothing; the first answer arrives, later ones do not. Two misses and then an answer change
// nothing, so the miss count restarts. The third miss in a row leaves, a fourth changes nothing,
// and the next answer arrives again.
TEST(WatchPresence, NamedPortArrivesOnceAndLeavesAfterThreeSilentQueries) {
  // Answers in order, and what each changes.
  const struct {
    bool answered;
    PresenceChange change;
  } steps[] = {
      {false, PresenceChange::None},     // nobody there: waiting, never failed
      {false, PresenceChange::None},     {false, PresenceChange::None},
      {false, PresenceChange::None},     {true, PresenceChange::Arrived},  // flashed now
      {true, PresenceChange::None},      // still there after its flash: not again
      {false, PresenceChange::None},     {false, PresenceChange::None},
      {true, PresenceChange::None},      // two misses (a reset) are no departure
      {false, PresenceChange::None},     {false, PresenceChange::None},
      {false, PresenceChange::Left},     {false, PresenceChange::None},
      {true, PresenceChange::Arrived},   // the next printer
  };
  PolledPort port;
  int step = 0;
  for (const auto& [answered, change] : steps) {
    EXPECT_EQ(port.Answered(answered), change) << "step " << step;
    ++step;
  }
  EXPECT_TRUE(port.Present());
}

// Expected order: the serial number when there is one, else the USB port path, else the device
// node. Only the first sets bySerial.
TEST(WatchPresence, UsbIdentityPrefersTheSerialNumber) {
  EXPECT_EQ(UsbIdentityOf("QM0001", "1-1", "/dev/ttyACM0").text, "serial QM0001");
  EXPECT_TRUE(UsbIdentityOf("QM0001", "1-1", "/dev/ttyACM0").bySerial);
  EXPECT_EQ(UsbIdentityOf("", "1-1.2", "/dev/ttyACM0").text, "usb port 1-1.2");
  EXPECT_FALSE(UsbIdentityOf("", "1-1.2", "/dev/ttyACM0").bySerial);
  EXPECT_EQ(UsbIdentityOf("", "", "/dev/usb/lp0").text, "node /dev/usb/lp0");
}

TEST(WatchPresence, UsbPrinterReEnumeratingAfterItsFlashIsNotFlashedAgain) {
  using Verdict = UsbPrinterBook::Verdict;
  // The gaps in the next test, 3000 and 20000, lie on either side of this 10000.
  UsbPrinterBook book(10000);
  const UsbIdentity serial = UsbIdentityOf("QM0001", "1-1", "");
  bool arrived = false;
  // The tty and the printer interface of one composite device: one printer, one job.
  EXPECT_EQ(book.Appeared(serial, "/sys/a/tty/ttyACM0", 0, arrived), Verdict::Flash);
  EXPECT_TRUE(arrived);
  book.JobStarted(serial.text);
  EXPECT_EQ(book.Appeared(serial, "/sys/a/usbmisc/lp0", 10, arrived), Verdict::StillHere);
  EXPECT_FALSE(arrived);
  // Its reset during the job, then back under another tty name.
  EXPECT_EQ(book.Disappeared("/sys/a/tty/ttyACM0", 100), std::nullopt);
  EXPECT_EQ(book.Disappeared("/sys/a/usbmisc/lp0", 100), serial.text);
  book.JobEnded(serial.text, true);
  // After a good job the printer's return is an arrival but gets AlreadyFlashed, not a job.
  EXPECT_EQ(book.Appeared(serial, "/sys/b/tty/ttyACM1", 5000, arrived), Verdict::AlreadyFlashed);
  EXPECT_TRUE(arrived);
  // Known by its serial number, it stays flashed however long it was away.
  EXPECT_EQ(book.Disappeared("/sys/b/tty/ttyACM1", 6000), serial.text);
  // 900000 is far past 10000, yet the serial number keeps it flashed.
  EXPECT_EQ(book.Appeared(serial, "/sys/b/tty/ttyACM1", 900000, arrived), Verdict::AlreadyFlashed);
  // Another printer is flashed; a node never seen leaves nothing.
  EXPECT_EQ(book.Appeared(UsbIdentityOf("QM0002", "1-1", ""), "/sys/c/tty/ttyACM2", 900100, arrived), Verdict::Flash);
  EXPECT_EQ(book.Disappeared("/sys/never", 900200), std::nullopt);
}

TEST(WatchPresence, UsbPrinterKnownByItsPortIsTheSameOnlyWhenBackSoon) {
  using Verdict = UsbPrinterBook::Verdict;
  UsbPrinterBook book(10000);
  const UsbIdentity port = UsbIdentityOf("", "1-2", "");
  bool arrived = false;
  ASSERT_EQ(book.Appeared(port, "/sys/p/ttyACM0", 0, arrived), Verdict::Flash);
  book.JobStarted(port.text);
  book.JobEnded(port.text, true);
  book.Disappeared("/sys/p/ttyACM0", 1000);
  // Away from 1000 to 4000, which is 3000, inside 10000: the same printer.
  EXPECT_EQ(book.Appeared(port, "/sys/p/ttyACM0", 4000, arrived), Verdict::AlreadyFlashed);  // its reset
  book.Disappeared("/sys/p/ttyACM0", 20000);
  // Away from 20000 to 40000, which is 20000, past 10000: taken for another printer.
  EXPECT_EQ(book.Appeared(port, "/sys/p/ttyACM0", 40000, arrived), Verdict::Flash);  // a printer swapped in
  // A failed job is tried again only once the printer has been away.
  book.JobStarted(port.text);
  book.JobEnded(port.text, false);
  // After a failed job, a node of the printer still there gets StillHere; only once both nodes
  // have gone does an appearance get Flash.
  EXPECT_EQ(book.Appeared(port, "/sys/p/lp0", 41000, arrived), Verdict::StillHere);
  book.Disappeared("/sys/p/ttyACM0", 42000);
  book.Disappeared("/sys/p/lp0", 42000);
  EXPECT_EQ(book.Appeared(port, "/sys/p/ttyACM0", 43000, arrived), Verdict::Flash);
}

TEST(WatchBoard, OneLinePerPortAndTheTotals) {
  PrinterState done;
  done.port = "ignored";
  done.outcome = "ok";
  done.exitStatus = 0;
  done.bootLoaderRev = "2.05";
  done.firmwareRev = "2.17";
  done.verifyFound = "2.18";
  PrinterState failed;
  failed.outcome = "failed";
  failed.reason = "no_answer";
  failed.failureText = "no answer";
  failed.exitStatus = 0;
  PrinterState flashing;
  flashing.phase = Phase::Flashing;
  flashing.bytes = 5;
  flashing.total = 10;

  // The expected lines pad the port to the given width, then two spaces, then the state to ten
  // characters. COM3 at width 6 gets four spaces before waiting; at width 4 it gets two.
  EXPECT_EQ(SlotLine({"COM3", nullptr, nullptr, false, false}, 6, 80), "COM3    waiting");
  EXPECT_EQ(SlotLine({"COM3", nullptr, &done, true, false}, 4, 80), "COM3  done      boot 2.05, fw 2.17, found 2.18");
  EXPECT_EQ(SlotLine({"COM3", nullptr, &failed, true, false}, 4, 80), "COM3  failed    no_answer: no answer");
  // With the fourth field false, the last result follows "last:" after waiting.
  EXPECT_EQ(SlotLine({"COM3", nullptr, &done, false, false}, 4, 80),
            "COM3  waiting   last: done, boot 2.05, fw 2.17, found 2.18");
  EXPECT_EQ(SlotLine({"COM3", nullptr, nullptr, true, true}, 4, 80), "COM3  queued    every job slot is busy");
  const std::string live = SlotLine({"COM3", &flashing, &done, true, false}, 4, 80);
  EXPECT_EQ(live.rfind("COM3  flashing", 0), 0u) << live;
  EXPECT_EQ(SlotLine({"COM\033]3", nullptr, nullptr, false, false}, 0, 80).find('\033'), std::string::npos);
  // A 200-character name at width 40 is cut to at most 39 characters.
  EXPECT_LE(SlotLine({std::string(200, 'x'), nullptr, nullptr, false, false}, 0, 40).size(), 39u);

  EXPECT_EQ(TotalsLine(0, 0, 0), "done 0  failed 0  0/h");
  // Only done jobs count toward the rate: 3 in 90000 ms is 3 × 3600000 / 90000 = 120 per hour.
  EXPECT_EQ(TotalsLine(3, 1, 90 * 1000), "done 3  failed 1  120/h");

  WatchBoard board;
  // Each line starts with a carriage return and erase-line. The next draw moves up over the two
  // lines already drawn, writes the note there and redraws the board below it.
  EXPECT_EQ(board.Draw({"a", "b"}, {}), "\r\033[Ka\n\r\033[Kb\n");
  EXPECT_EQ(board.Draw({"a", "b"}, {"note"}), "\r\033[2A\r\033[Knote\n\r\033[Ka\n\r\033[Kb\n");
}

// A program name goes in front as argv[0]; the pointers point into args, which lives until the
// parse returns.
ProgramOptions Parse(Args args) {
  args.insert(args.begin(), "download");
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return ParseProgramOptions(static_cast<int>(argv.size()), argv.data());
}

TEST(WatchOptions, ParsedCheckedAndKeptFromTheChildren) {
  const ProgramOptions plain = Parse({"--watch"});
  EXPECT_TRUE(plain.watch);
  EXPECT_EQ(plain.watchCount, 0u);
  EXPECT_EQ(plain.watchIntervalMs, 2000u);
  EXPECT_TRUE(UsageErrorLines(plain).empty());

  const ProgramOptions full = Parse({"--watch", "--watch-count=3", "--watch-interval=0.25", "--ports=COM3", "--report=r.xml"});
  EXPECT_EQ(full.watchCount, 3u);
  // The interval is given in seconds: 0.25 gives 250 ms, 5 gives 5000 and .5 gives 500.
  EXPECT_EQ(full.watchIntervalMs, 250u);
  EXPECT_TRUE(UsageErrorLines(full).empty());
  EXPECT_EQ(Parse({"--watch", "--watch-interval=5"}).watchIntervalMs, 5000u);
  EXPECT_EQ(Parse({"--watch", "--watch-interval=.5"}).watchIntervalMs, 500u);
  EXPECT_TRUE(UsageErrorLines(Parse({"--watch", "--report=r.xml"})).empty());

  // A zero or non-numeric count, and an interval that is zero, ends in a dot, or is too small,
  // negative or too large, are each a usage error.
  for (const char* bad : {"--watch-count=0", "--watch-count=x", "--watch-interval=0", "--watch-interval=1.",
                          "--watch-interval=0.0001", "--watch-interval=-1", "--watch-interval=99999"})
    EXPECT_FALSE(UsageErrorLines(Parse({"--watch", bad})).empty()) << bad;
  // A count without --watch is an error as well.
  EXPECT_FALSE(UsageErrorLines(Parse({"--watch-count=2"})).empty());

  // The child gets no watch option. -port: comes first, the other arguments follow, and the
  // headless and event options close the list.
  EXPECT_EQ(ChildArguments({"--watch", "--watch-count=2", "--watch-interval=0.5", "-readfile:x.bot", "-flash"}, "/dev/ttyACM0"),
            (Args{"-port:/dev/ttyACM0", "-readfile:x.bot", "-flash", "--headless", "--events=ndjson", "--events-fd=3"}));
}

TEST(WatchEvents, ArrivalsDeparturesAndJobTags) {
  // An empty identity, as in the departure below, leaves out the usb_identity key.
  const auto arrived = nlohmann::json::parse(PresenceEventLine(true, 42, "/dev/ttyACM0", "serial QM0001"));
  EXPECT_EQ(arrived["v"], 1);
  EXPECT_EQ(arrived["event"], "printer_arrived");
  EXPECT_EQ(arrived["t_ms"], 42);
  EXPECT_EQ(arrived["port"], "/dev/ttyACM0");
  EXPECT_EQ(arrived["usb_identity"], "serial QM0001");
  const auto left = nlohmann::json::parse(PresenceEventLine(false, 7, "COM3", ""));
  EXPECT_EQ(left["event"], "printer_left");
  EXPECT_FALSE(left.contains("usb_identity"));

  const auto tagged = nlohmann::json::parse(TaggedEventLine(R"({"v":1,"event":"status","t_ms":1})", "COM3", 12));
  EXPECT_EQ(tagged["port"], "COM3");
  EXPECT_EQ(tagged["job"], 12);
  // Without a job number, no job key is added.
  EXPECT_FALSE(nlohmann::json::parse(TaggedEventLine(R"({"v":1,"event":"status"})", "COM3")).contains("job"));
}

}  // namespace
