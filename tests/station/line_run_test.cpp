// The pieces of a line run that need no child process: the children's command lines, the
// event stream read back, the summary, the JUnit report, the live lines and the settings.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "station/line_run_live.h"
#include "station/line_run_ports.h"
#include "station/line_run_report.h"
#include "station/line_run_settings.h"
#include "station/line_run_state.h"
#include "station/line_run_targets.h"
#include "station/line_run_xml.h"
#include "app/program_options.h"
#include "common/diagnostics.h"
#include "settings/settings_store.h"
#include "support/temp_dir.h"

namespace {

using Args = std::vector<std::string>;

// SplitPortList drops empty entries, including one left by a trailing comma, and an empty list
// gives no ports. PortsFromFileText takes one port per line, trims spaces, tabs and a carriage
// return, and skips lines left blank.
TEST(LineRunPorts, ListsAndFiles) {
  EXPECT_EQ(SplitPortList("COM3,COM4,,127.0.0.1:9100,"), (Args{"COM3", "COM4", "127.0.0.1:9100"}));
  EXPECT_EQ(SplitPortList(""), Args{});
  EXPECT_EQ(PortsFromFileText("COM3\r\n\r\n  LPT1 \nIP_host"), (Args{"COM3", "LPT1", "IP_host"}));
  EXPECT_EQ(PortsFromFileText("\n \t\n"), Args{});

  // The count of 5 passed below must match the entries here. The last --ports= comes after the
  // first one and overrides it.
  const char* argv[] = {"download", "--ports=COM1,COM2", "--ports-file=list", "--report=r.xml", "--ports="};
  const ProgramOptions options = ParseProgramOptions(5, argv);
  EXPECT_EQ(options.ports, Args{});  // the later, empty --ports= replaced the list
  EXPECT_EQ(options.portsFile, "list");
  EXPECT_EQ(options.reportFile, "r.xml");
  // The empty --ports= is recorded as invalid, not unknown: the option is known, and only its
  // value is rejected.
  EXPECT_EQ(options.invalid, Args{"--ports="});
  EXPECT_TRUE(options.unknown.empty());
  // The run still counts as a line run although the last --ports= left the port list empty.
  EXPECT_TRUE(options.LineRun());
}

// The child's port holds for every option of both passes, whatever the user wrote; the
// options of the line run itself stay with the parent.
TEST(LineRunPorts, ChildArgumentsPutThePortFirstAndInPlaceOfEveryPortOption) {
  // Each row gives the user's arguments and the child's arguments as they come before the fixed
  // tail added below.
  struct Row {
    Args user;
    Args child;
  } rows[] = {
      {{"-reset", "-flash", "-exit"}, {"-port:COM9", "-reset", "-flash", "-exit"}},
      {{"-port:COM1", "-reset", "/PORT:com2", "port:X", "-exit"},
       {"-port:COM9", "-port:COM9", "-reset", "-port:COM9", "-port:COM9", "-exit"}},
      {{"-portsetup:baud=9600", "-readfile:/tmp/port:x.bot", "-s"},
       {"-port:COM9", "-portsetup:baud=9600", "-readfile:/tmp/port:x.bot", "-s"}},
      {{"--ports=COM9,COM8", "--ports-file=f", "--report=r.xml", "--events=ndjson", "--events-fd=5", "--yes"},
       {"-port:COM9", "--yes"}},
  };
  // Every child's list ends with --headless, --events=ndjson and --events-fd=3, whatever the user
  // gave. In the last row the user's own --events and --events-fd are dropped, so a child always
  // writes its stream to descriptor 3.
  for (const Row& row : rows) {
    Args expected = row.child;
    expected.insert(expected.end(), {"--headless", "--events=ndjson", "--events-fd=3"});
    EXPECT_EQ(ChildArguments(row.user, "COM9"), expected) << row.user.front();
  }
}

// One child's whole stream, one JSON object per line. The result repeats the info and verify
// fields, and the exit event carries status 1.
const char* const kGoodRun[] = {
    R"({"v":1,"event":"start","t_ms":0,"version":"1.0.0.0","port":"COM7","device":"/dev/pts/4","file":"/x.bot","file_size":2000,"sha256":"ab"})",
    R"({"v":1,"event":"info","t_ms":5,"boot_loader_rev":"2.05","firmware_rev":"2.17","flash_id":"28F160"})",
    R"({"v":1,"event":"status","t_ms":6,"text":"Flash Update In Progress, 50% Complete"})",
    R"({"v":1,"event":"progress","t_ms":7,"bytes":1000,"total":2000,"bytes_per_s":500})",
    R"({"v":1,"event":"verify","t_ms":9,"expected":"2.18","found":"2.18","matched":true})",
    R"({"v":1,"event":"result","t_ms":10,"port":"COM7","device":"/dev/pts/4","outcome":"ok","reason":null,"bytes_sent":2000,"info":{"boot_loader_rev":"2.05","firmware_rev":"2.17","flash_id":"28F160"},"verify":{"expected":"2.18","found":"2.18","matched":true},"steps":[]})",
    R"({"v":1,"event":"exit","t_ms":11,"status":1})",
};

// Applies each line as the parent would while the child runs, and fails the test if any line is
// rejected. The exit status is set last, as it is only known once the child has ended.
PrinterState Ran(const std::string& port, std::initializer_list<std::string> lines, int status) {
  PrinterState printer;
  printer.port = port;
  for (const std::string& line : lines) EXPECT_TRUE(ApplyEventLine(printer, line)) << line;
  printer.exitStatus = status;
  return printer;
}

// A durationMs of 7250 shows as "7.250 s" in the summary and as time="7.250" in the JUnit report.
PrinterState GoodRun() {
  PrinterState printer;
  printer.port = "COM7";
  for (const char* line : kGoodRun) EXPECT_TRUE(ApplyEventLine(printer, line)) << line;
  printer.exitStatus = 1;
  printer.durationMs = 7250;
  return printer;
}

// The step text carries angle brackets, so the report tests can check that it is escaped. The exit
// status is 0, yet the result says failed, so the word comes from the stream's reason and not from
// the status.
PrinterState FailedRun() {
  PrinterState printer = Ran("IP_lab", {
      R"({"v":1,"event":"start","port":"IP_lab","device":"127.0.0.1:9100"})",
      R"({"v":1,"event":"result","outcome":"failed","reason":"no_answer","bytes_sent":0,"info":null,"verify":null,"steps":[{"step":"flash","outcome":"failed","reason":"no_answer","text":"Unable to communicate <with> the printer."}]})",
  }, 0);
  printer.durationMs = 12000;
  printer.output = "download: IP_lab (127.0.0.1:9100): the printer did not answer\n";
  return printer;
}

// A state fed one line at a time: the start line sets the device and a progress line sets the
// phase, bytes, total and rate.
TEST(LineRunEvents, AStreamFillsTheStateAndStrangeLinesAreIgnored) {
  PrinterState printer;
  printer.port = "COM7";
  ASSERT_TRUE(ApplyEventLine(printer, kGoodRun[0]));
  EXPECT_EQ(printer.device, "/dev/pts/4");
  ASSERT_TRUE(ApplyEventLine(printer, kGoodRun[3]));
  EXPECT_EQ(printer.phase, Phase::Flashing);
  EXPECT_EQ(printer.bytes, 1000u);
  EXPECT_EQ(printer.total, 2000u);
  EXPECT_EQ(printer.bytesPerSecond, std::optional<uint64_t>(500));
  // Lines that are not a JSON object, or have no string "event", are rejected.
  for (const char* odd : {"", "{", "[1,2]", "{\"v\":1}", "{\"event\":7}", "not json at all"})
    EXPECT_FALSE(ApplyEventLine(printer, odd)) << odd;
  // An event name it does not know is accepted but changes nothing, so bytes stays at 1000.
  EXPECT_TRUE(ApplyEventLine(printer, R"({"v":1,"event":"something_new","x":1})"));
  EXPECT_EQ(printer.bytes, 1000u);

  const PrinterState done = GoodRun();
  EXPECT_EQ(done.phase, Phase::Finished);
  EXPECT_EQ(done.bytes, 2000u);
  EXPECT_EQ(done.verifyMatched, std::optional<bool>(true));
  // Revisions join the info event's boot and firmware fields with the revision that verify found.
  EXPECT_EQ(RevisionsText(done), "boot 2.05, fw 2.17, found 2.18");
  // The failure text is the failed step's own text, kept raw here; escaping happens only in the
  // report.
  EXPECT_EQ(FailedRun().failureText, "Unable to communicate <with> the printer.");
}

// The port is added as the last key, and the child's escapes are kept. A "\n" inside a string
// stays escaped, so the tagged line is one line ending in a single newline.
TEST(LineRunEvents, TaggedLinesNameThePortAndStayOneLine) {
  EXPECT_EQ(TaggedEventLine(R"({"v":1,"event":"status","text":"a\nb"})", "COM7"),
            "{\"v\":1,\"event\":\"status\",\"text\":\"a\\nb\",\"port\":\"COM7\"}\n");
  // The child's own "port" (the same name) is replaced, never doubled.
  EXPECT_EQ(TaggedEventLine(R"({"event":"start","port":"x"})", "COM7"), "{\"event\":\"start\",\"port\":\"COM7\"}\n");
  // A line that does not parse gives an empty string, so nothing is passed on for it.
  EXPECT_EQ(TaggedEventLine("{broken", "COM7"), "");
}

// The exit status decides the word before the stream does. 128 + 11 shows as a crash with that
// signal, and 128 + 2 as interrupted, even though both streams hold an ok result.
TEST(LineRunEvents, ResultWords) {
  PrinterState crashed = GoodRun();
  crashed.exitStatus = 128 + 11;
  PrinterState interrupted = GoodRun();
  interrupted.exitStatus = 128 + 2;
  // Exit 0 with no result event gives "no result"; a start failure gives "not started"; a failed
  // outcome with no reason gives "failed".
  PrinterState silent;
  silent.exitStatus = 0;
  PrinterState notStarted;
  notStarted.startFailure = "No such file or directory";
  PrinterState declined = Ran("COM1", {R"({"event":"result","outcome":"failed"})"}, 0);
  // Ended by us with SIGKILL after it told nothing for too long.
  PrinterState hung = Ran("COM2", {R"({"event":"progress","bytes":100,"total":2000})"}, 128 + 9);
  // Without this flag, 128 + 9 would read as "crashed (signal 9)", as the JUnit test below shows.
  hung.hung = true;
  const struct {
    PrinterState printer;
    std::string word;
  } rows[] = {{GoodRun(), "ok"}, {FailedRun(), "no_answer"}, {crashed, "crashed (signal 11)"}, {interrupted, "interrupted"},
              {silent, "no result"}, {notStarted, "not started"}, {declined, "failed"},
              {hung, "hung"}};
  for (const auto& row : rows) {
    EXPECT_EQ(ResultWord(row.printer), row.word);
    EXPECT_EQ(Passed(row.printer), row.word == "ok") << row.word;
  }
}

TEST(LineRunReport, SummaryTable) {
  EXPECT_EQ(SummaryTable({GoodRun(), FailedRun()}),
            "PORT    DEVICE          RESULT     REVISIONS                       BYTES      TIME\n"
            "COM7    /dev/pts/4      ok         boot 2.05, fw 2.17, found 2.18   2000   7.250 s\n"
            "IP_lab  127.0.0.1:9100  no_answer  -                                   0  12.000 s\n");

  // Names and answers that carry control characters: escaped for a terminal, exact elsewhere.
  PrinterState odd = FailedRun();
  // The port carries an ESC and a BEL. The device carries the two-byte UTF-8 form of the C1
  // control U+009B.
  odd.port = "IP_\x1b]0;x\x07";
  odd.device = "dev\xc2\x9b" "2J";
  const std::string shown = SummaryTable({odd}, true);
  EXPECT_NE(shown.find("IP_\\x1b]0;x\\x07  dev\\u009b2J  no_answer"), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
  const std::string exact = SummaryTable({odd}, false);
  EXPECT_NE(exact.find("IP_\x1b]0;x\x07  dev\xc2\x9b" "2J  no_answer"), std::string::npos) << exact;
}

// A port full of XML specials, an exit by signal 9 with no hung flag, and output holding a control
// byte and a byte that is not UTF-8.
TEST(LineRunReport, JUnitOneCasePerPrinterFailuresAndErrorsApart) {
  PrinterState crashed = GoodRun();
  crashed.port = "COM<8>&\"x\"";
  crashed.exitStatus = 128 + 9;
  crashed.output = std::string("bytes \x01 and \xFF\n");
  const std::string xml = JUnitReport({GoodRun(), FailedRun(), crashed}, 12345);
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
  EXPECT_NE(xml.find("<testsuite name=\"download\" tests=\"3\" failures=\"1\" errors=\"1\" skipped=\"0\" time=\"12.345\">"),
            std::string::npos) << xml;
  EXPECT_NE(xml.find("<testcase classname=\"download\" name=\"COM7\" time=\"7.250\">\n"
                     "      <system-out>device: /dev/pts/4\nrevisions: boot 2.05, fw 2.17, found 2.18\nbytes: 2000\n"
                     "</system-out>\n    </testcase>"),
            std::string::npos) << xml;
  EXPECT_NE(xml.find("<failure message=\"no_answer\" type=\"no_answer\">Unable to communicate &lt;with&gt; the "
                     "printer.</failure>"),
            std::string::npos) << xml;
  EXPECT_NE(xml.find("name=\"COM&lt;8&gt;&amp;&quot;x&quot;\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<error message=\"crashed (signal 9)\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("bytes \xEF\xBF\xBD and \xEF\xBF\xBD\n"), std::string::npos) << xml;
  // The report must end with the two closing tags, which are 29 characters together.
  EXPECT_EQ(xml.substr(xml.size() - 29), "  </testsuite>\n</testsuites>\n");
}

// A hung child counts as an error, not a failure. Its message comes from the hung flag, not from
// the signal status.
TEST(LineRunReport, AHungChildIsAnErrorAndGetsAResultEvent) {
  PrinterState hung = Ran("COM2", {R"({"event":"start","device":"/dev/pts/9"})",
                                   R"({"event":"progress","bytes":100,"total":2000})"}, 128 + 9);
  hung.hung = true;
  const std::string xml = JUnitReport({hung}, 1000);
  EXPECT_NE(xml.find("failures=\"0\" errors=\"1\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<error message=\"hung\" type=\"hung\">its process reported nothing"), std::string::npos) << xml;
  EXPECT_NE(SummaryTable({hung}).find("COM2  /dev/pts/9  hung "), std::string::npos) << SummaryTable({hung});

  // The parent's own result line uses the child's schema: the t_ms given, the port, the device
  // from the start event, and bytes_sent from the last progress event.
  EXPECT_EQ(HungResultLine(hung, 4321),
            "{\"v\":1,\"event\":\"result\",\"t_ms\":4321,\"port\":\"COM2\",\"device\":\"/dev/pts/9\",\"outcome\":"
            "\"failed\",\"reason\":\"hung\",\"bytes_sent\":100}\n");
  // Read back as any child's result.
  PrinterState reread;
  ASSERT_TRUE(ApplyEventLine(reread, HungResultLine(hung, 1)));
  EXPECT_EQ(reread.reason, "hung");
  EXPECT_EQ(reread.bytes, 100u);
}

// The five XML specials become entities, and tab, LF and CR are kept. Other control characters,
// and each byte of a bad UTF-8 sequence, become U+FFFD: an overlong pair gives two, an encoded
// surrogate and the noncharacter U+FFFF give three, and a cut-off sequence gives one per byte
// left.
TEST(LineRunReport, XmlEscaping) {
  const struct {
    std::string in, out;
  } rows[] = {
      {"plain", "plain"},
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
      {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
      {std::string("nul\0bell\x07", 9), "nul\xEF\xBF\xBD" "bell\xEF\xBF\xBD"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"latin1 \xE9!", "latin1 \xEF\xBF\xBD!"},
      {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"nonchar \xEF\xBF\xBF", "nonchar \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& row : rows) EXPECT_EQ(XmlEscaped(row.in), row.out) << row.in;
}

// The second argument is the port column's width plus two spaces of padding. The third is the
// terminal width.
TEST(LineRunLive, LinesPerPhaseAndRedrawInPlace) {
  PrinterState flashing;
  flashing.port = "COM7";
  ASSERT_TRUE(ApplyEventLine(flashing, R"({"event":"progress","bytes":51200,"total":102400,"bytes_per_s":10240})"));
  // At 51200 of 102400 bytes, 8 of the 16 cells are filled. At 10240 bytes per second, the 51200
  // bytes left take 5 s, shown as 0:05.
  EXPECT_EQ(LiveLine(flashing, 6, 120),
            "COM7    flashing  [########........] 50.0 KiB / 100.0 KiB  10.0 KiB/s  0:05 left");
  // The line is cut to stay under the width: 30 columns give 29 characters.
  EXPECT_EQ(LiveLine(flashing, 6, 30).size(), 29u);
  PrinterState querying;
  querying.port = "IP_lab";
  ApplyEventLine(querying, R"({"event":"start","device":"127.0.0.1:9100"})");
  ApplyEventLine(querying, R"({"event":"status","text":"Reading printer information"})");
  EXPECT_EQ(LiveLine(querying, 6, 120), "IP_lab  query     Reading printer information");
  EXPECT_EQ(LiveLine(GoodRun(), 6, 120), "COM7    done      ok, 2000 bytes, revision matched");
  EXPECT_EQ(LiveLine(FailedRun(), 6, 120), "IP_lab  done      no_answer");

  // A redraw moves the cursor up over the printer lines drawn last time. Messages print above the
  // board and scroll away, and each printer line is cleared and rewritten.
  LiveBoard board;
  const std::string first = board.Draw({flashing, querying}, {}, 120);
  // The first escape sequence is the line clear, so the first draw has nothing to move up over.
  EXPECT_EQ(first.find("\033["), first.find("\033[K"));  // nothing moves up the first time
  // Up 2 for the two earlier printer lines. Then come the message and the two redrawn lines: three
  // newlines in all.
  const std::string second = board.Draw({flashing, querying}, {"download: COM9: no such port"}, 120);
  EXPECT_EQ(second.rfind("\r\033[2A\r\033[Kdownload: COM9: no such port\n\r\033[KCOM7 ", 0), 0u) << second;
  size_t lines = 0;
  for (char c : second) lines += c == '\n';
  EXPECT_EQ(lines, 3u);

  // The lines only go to a terminal: a port name, a printer's text and a child's line never
  // carry a control character there.
  PrinterState odd;
  // The port and the status text carry controls: ESC, the C1 control U+009B and BEL.
  odd.port = "C\x1b[2J";
  ApplyEventLine(odd, R"({"event":"start","device":"/dev/pts/1"})");
  ApplyEventLine(odd, R"({"event":"status","text":"Hello\u009b31m\u0007"})");
  EXPECT_EQ(LiveLine(odd, 9, 120), "C\\x1b[2J   query     Hello\\u009b31m\\x07");
  const std::string escaped = LiveBoard().Draw({odd, querying}, {"download: C\x1b[2J: no such port"}, 120);
  EXPECT_NE(escaped.find("\r\033[Kdownload: C\\x1b[2J: no such port\n\r\033[KC\\x1b[2J  query"), std::string::npos)
      << escaped;
  // The column width comes from the widest escaped name, "C\x1b[2J" at 8 characters, so "IP_lab"
  // gets four spaces.
  EXPECT_NE(escaped.find("\r\033[KIP_lab    query"), std::string::npos) << escaped;  // padded to the escaped name
}

// A console without cursor sequences: plain lines, a printer's only when it has news.
TEST(LineRunLive, PlainLinesTellEachChangeOnce) {
  // With false, the board writes no cursor movement and no carriage returns. It prints a printer's
  // line only when its phase or quarter of the image changes.
  PrinterState flashing;
  flashing.port = "COM7";
  ASSERT_TRUE(ApplyEventLine(flashing, R"({"event":"progress","bytes":51200,"total":102400,"bytes_per_s":10240})"));
  PrinterState querying;
  querying.port = "IP_lab";
  ApplyEventLine(querying, R"({"event":"start","device":"127.0.0.1:9100"})");
  ApplyEventLine(querying, R"({"event":"status","text":"Reading printer information"})");
  LiveBoard board(false);
  EXPECT_EQ(board.Draw({flashing, querying}, {}, 120),
            "COM7    flashing  [########........] 50.0 KiB / 100.0 KiB  10.0 KiB/s  0:05 left\n"
            "IP_lab  query     Reading printer information\n");
  // More bytes within the same quarter of the image: nothing new.
  ApplyEventLine(flashing, R"({"event":"progress","bytes":61440,"total":102400,"bytes_per_s":10240})");
  // 60 percent lies in the same quarter as 50 percent, so nothing is printed.
  EXPECT_EQ(board.Draw({flashing, querying}, {}, 120), "");
  // 80 percent reaches the next quarter: 12 cells filled. The unchanged IP_lab line is left out.
  ApplyEventLine(flashing, R"({"event":"progress","bytes":81920,"total":102400,"bytes_per_s":10240})");
  const std::string next = board.Draw({flashing, querying}, {"download: COM9: no such port"}, 120);
  EXPECT_EQ(next.rfind("download: COM9: no such port\nCOM7    flashing  [############....] 80.0 KiB", 0), 0u) << next;
  EXPECT_EQ(next.find('\033'), std::string::npos);
  EXPECT_EQ(next.find('\r'), std::string::npos);
  EXPECT_EQ(next.find("IP_lab"), std::string::npos);
  EXPECT_EQ(board.Draw({GoodRun(), querying}, {}, 120), "COM7    done      ok, 2000 bytes, revision matched\n");
}

class LineRunSettings : public ::testing::Test {
 protected:
  static SettingsStore WithEndpoints(const std::u16string& text) {
    SettingsStore store;
    NetworkPortsBytes raw{};
    // Each unit's low byte goes to an even offset and its high byte stays zero, so only units
    // below 0x100 are stored as given. The bytes left after the text stay zero.
    for (size_t i = 0; i < text.size(); ++i) raw[2 * i] = static_cast<uint8_t>(text[i]);
    store.CopyNetworkPortsIn(raw.data());
    return store;
  }
  ScopedProgramData data;
};

// Entries are stored as a space and then the endpoint. A duplicate is refused only when it matches
// a whole entry.
TEST_F(LineRunSettings, AppendKeepsTheConnectionRule) {
  SettingsStore store = WithEndpoints(u" 10.0.0.5:9100");
  EXPECT_FALSE(store.AppendNetworkPort(u"10.0.0.5:9100"));
  EXPECT_TRUE(store.AppendNetworkPort(u"10.0.0.5:91"));  // a whole entry, not a prefix
  EXPECT_EQ(store.NetworkPortsText(), u" 10.0.0.5:9100 10.0.0.5:91");
  // A space and 120 units make 121. Appending " 1.2:9" would make 127 and is refused, while "
  // 1:93" makes 126, the most the list holds.
  SettingsStore full = WithEndpoints(u" " + std::u16string(120, u'x'));
  EXPECT_FALSE(full.AppendNetworkPort(u"1.2.3.4:9"));
  EXPECT_FALSE(full.AppendNetworkPort(u"1.2:9"));  // 127 units
  EXPECT_TRUE(full.AppendNetworkPort(u"1:93"));    // 126 units: the last that fit
  EXPECT_EQ(full.NetworkPortsText().size(), 126u);
}

// Each copy starts from the shared file and its dosdevices links. The merge walks the copies in
// order and adds each endpoint not yet present: copy 0 gives :5 and :2, copy 1 gives :6, and copy
// 2 gives nothing new.
TEST_F(LineRunSettings, PrivateCopiesAndTheMergeKeepEveryEndpoint) {
  std::filesystem::create_directories(data.DosDevices());
  std::filesystem::create_symlink("/dev/null", data.DosDevices() + "/com3");
  SettingsStore shared = WithEndpoints(u" 127.0.0.1:9");
  shared.SetSpeedIndex(5);
  ASSERT_TRUE(shared.Save(kSettingsFileName));

  // The parent folder of the copies, kept so the test can check that it is removed once the copies
  // are destroyed.
  std::string root;
  {
    const std::unique_ptr<PrivateSettings> copies = PrivateSettings::Make(3);
    ASSERT_TRUE(copies);
    ASSERT_EQ(copies->Count(), 3u);
    root = std::filesystem::path(copies->Folder(0)).parent_path().string();
    for (size_t i = 0; i < 3; ++i) {
      // Points PROGRAMDATA at the copy's folder, so Load and Save work on that copy as the child's
      // would.
      ScopedEnv child("PROGRAMDATA", copies->Folder(i));
      SettingsStore copy;
      ASSERT_TRUE(copy.Load(kSettingsFileName));
      EXPECT_EQ(copy.GetSpeedIndex(), 5);
      EXPECT_EQ(std::filesystem::read_symlink(copies->Folder(i) + "/Quillmor/dosdevices/com3"), "/dev/null");
      // Each child remembers its own endpoint; two remember the same one.
      const std::u16string mine = i == 2 ? u"127.0.0.1:2" : u"127.0.0.1:" + std::u16string(1, static_cast<char16_t>(u'5' + i));
      // Copy 2's own endpoint is :2, so this second append of :2 adds nothing there.
      copy.AppendNetworkPort(mine);
      copy.AppendNetworkPort(u"127.0.0.1:2");
      ASSERT_TRUE(copy.Save(kSettingsFileName));
    }
    // Something else changed the shared file meanwhile: that stays too.
    SettingsStore meanwhile;
    meanwhile.Load(kSettingsFileName);
    meanwhile.SetXonXoff(0);
    ASSERT_TRUE(meanwhile.Save(kSettingsFileName));

    // Three endpoints were added. The merge is applied to the shared file as it now is, so the
    // XonXoff change made meanwhile survives.
    EXPECT_EQ(MergeRememberedEndpoints(*copies), 3u);
  }
  // Destroying the copies removes their folders but leaves the shared dosdevices link.
  EXPECT_FALSE(std::filesystem::exists(root));
  EXPECT_TRUE(std::filesystem::is_symlink(data.DosDevices() + "/com3"));
  SettingsStore merged;
  ASSERT_TRUE(merged.Load(kSettingsFileName));
  EXPECT_EQ(merged.NetworkPortsText(), u" 127.0.0.1:9 127.0.0.1:5 127.0.0.1:2 127.0.0.1:6");
  EXPECT_EQ(merged.GetXonXoff(), 0);
  EXPECT_EQ(merged.GetSpeedIndex(), 5);
}

// Two names of one printer get one key; different printers, different keys.
TEST(LineRunTargets, KeysTellWhetherTwoNamesReachOnePrinter) {
  // Keys follow links to the device they reach. A TCP endpoint is keyed by host and the port's
  // numeric value, so "09100" matches "9100". Names that reach nothing are compared as names,
  // ignoring case and a trailing colon.
  TempDir dir;
  WriteFileBytes(dir / "device", "");
  WriteFileBytes(dir / "other", "");
  std::filesystem::create_symlink(dir / "device", dir / "link");
  const auto key = [](const std::string& name, std::optional<std::string> device) { return TargetKey(name, device); };
  const struct {
    std::string a, b;
    bool same;
  } rows[] = {
      {key("COM7", dir / "device"), key("COM8", dir / "link"), true},
      {key("/x/link", dir / "link"), key("/x/device", dir / "device"), true},
      {key("COM7", dir / "device"), key("COM9", dir / "other"), false},
      {key("/dev/null", "/dev/null"), key("COM1", "/dev/null"), true},  // one character device
      {key("IP_lab", "127.0.0.1:9100"), key("127.0.0.1:9100", "127.0.0.1:9100"), true},
      {key("IP_lab", "127.0.0.1:9100"), key("x", "127.0.0.1:09100"), true},  // the port as a number
      {key("IP_lab", "127.0.0.1:9100"), key("127.0.0.1:9101", "127.0.0.1:9101"), false},
      {key("IP_lab", "127.0.0.1:9100"), key("127.0.0.2:9100", "127.0.0.2:9100"), false},
      {key("COM7", std::nullopt), key("com7:", std::nullopt), true},  // names that reach nothing
      {key("COM7", std::nullopt), key("COM8", std::nullopt), false},
      // A name that reaches nothing stands apart from a device at the same text.
      {key("COM7", std::nullopt), key("COM7", dir / "device"), false},
      {key("A", dir / "gone"), key("B", dir / "gone"), true},
  };
  for (const auto& row : rows) EXPECT_EQ(row.a == row.b, row.same) << row.a << " | " << row.b;

  // The pair is the first earlier index that repeats and the index of its repeat: "b" at 1 and 3,
  // found before "a" repeats at 4.
  EXPECT_EQ(FirstDuplicate({"a", "b", "c"}), std::nullopt);
  EXPECT_EQ(FirstDuplicate({"a", "b", "c", "b", "a"}), std::make_optional(std::make_pair<size_t, size_t>(1, 3)));
}

TEST_F(LineRunSettings, AMergeThatAddsOneEndpointSavesIt) {
  std::filesystem::create_directories(data.DosDevices());
  ASSERT_TRUE(WithEndpoints(u" 127.0.0.1:9").Save(kSettingsFileName));
  const std::unique_ptr<PrivateSettings> copies = PrivateSettings::Make(1);
  ASSERT_TRUE(copies);
  {
    ScopedEnv child("PROGRAMDATA", copies->Folder(0));
    SettingsStore copy;
    ASSERT_TRUE(copy.Load(kSettingsFileName));
    ASSERT_TRUE(copy.AppendNetworkPort(u"127.0.0.1:7"));
    ASSERT_TRUE(copy.Save(kSettingsFileName));
  }
  EXPECT_EQ(MergeRememberedEndpoints(*copies), 1u);
  SettingsStore merged;
  ASSERT_TRUE(merged.Load(kSettingsFileName));
  EXPECT_EQ(merged.NetworkPortsText(), u" 127.0.0.1:9 127.0.0.1:7");
  // After a merge, a regular .lock file is left beside the shared settings file.
  EXPECT_TRUE(std::filesystem::is_regular_file(data.SettingsFile() + ".lock"));
}

// Folders of runs that ended (killed) go; a running run's, another name's and a link stay.
TEST_F(LineRunSettings, StaleFoldersOfEndedRunsAreRemoved) {
  // TMPDIR points at an empty folder, so only the folders made here are seen.
  TempDir temp;
  ScopedEnv tmpdir("TMPDIR", temp.path());
  // A child that exits at once and is reaped, so its pid names a process that has ended.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  int raw = 0;
  ASSERT_EQ(::waitpid(ended, &raw, 0), ended);
  const std::string stale = temp / ("download-line-" + std::to_string(ended) + "-42");
  // The parent of this test process is running, so a folder with its pid must stay.
  const std::string running = temp / ("download-line-" + std::to_string(::getppid()) + "-42");
  const std::string unrelated = temp / "download-line-x-42";
  // A link named with the ended pid is removed as a link at most; its target, the running folder,
  // must survive.
  const std::string linked = temp / ("download-line-" + std::to_string(ended) + "-43");
  for (const std::string& folder : {stale, running, unrelated}) std::filesystem::create_directories(folder + "/1/Quillmor");
  std::filesystem::create_directory_symlink(running, linked);

  RemoveStalePrivateFolders();
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(running + "/1/Quillmor"));
  EXPECT_TRUE(std::filesystem::exists(unrelated));
  EXPECT_TRUE(std::filesystem::is_symlink(linked));

  // A run's own folder carries its pid.
  const std::unique_ptr<PrivateSettings> copies = PrivateSettings::Make(1);
  ASSERT_TRUE(copies);
  // The run's own folder is named download-line-, its pid and a dash, the form that the
  // stale-folder sweep reads back.
  EXPECT_EQ(std::filesystem::path(copies->Folder(0)).parent_path().filename().string().rfind(
                "download-line-" + std::to_string(::getpid()) + "-", 0),
            0u);
}

}  // namespace
