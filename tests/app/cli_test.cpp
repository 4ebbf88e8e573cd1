// The program as a user runs it: the built binary in a child process, with a private data
// folder, no devices (an empty umockdev testbed), no print scheduler, and the simulated
// printer on a pty linked as COM7 or on 127.0.0.1. Built a second time with
// FWDL_UNDER_WINE, the same tests run the Windows build under Wine, in a prefix of their own.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "printer_sim.h"
#include "settings/settings_store.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/wine_prefix.h"

namespace {

using namespace std::chrono_literals;

#ifdef FWDL_UNDER_WINE
// Chosen at compile time as a constant rather than used in `#if` blocks, so both branches of every
// `if (kUnderWine)` compile in both builds and only one of them runs.
constexpr bool kUnderWine = true;
#else
constexpr bool kUnderWine = false;
#endif

// Each test gets a fresh ScopedProgramData folder and, under Wine, a prefix of its own. Run and
// RunOnPty build the command line and environment for one child run, and Stored reads back what
// that run saved. Rows within one test share the folder, so settings saved by one run are seen by
// the next.
class Cli : public ::testing::Test {
 protected:
  // The native build needs no setup. Under Wine the test is skipped when WindowsProgram() is
  // empty; otherwise a prefix rooted in the data folder is made, and `wine` being set is how Env
  // and Command know they run under Wine.
  void SetUp() override {
    if (!kUnderWine) return;
    if (WindowsProgram().empty()) GTEST_SKIP() << "no Windows build to run (make test-windows)";
    wine.emplace(data.path());
  }

  // PROGRAMDATA puts the program's settings file in the test folder, and CUPS_SERVER names a
  // socket path inside it, so no print scheduler of the machine is reached. std::map::merge leaves
  // a key already in `env` untouched, so the prefix's environment cannot replace these two values.
  std::map<std::string, std::string> Env() const {
    std::map<std::string, std::string> env = {{"PROGRAMDATA", data.path()},
                                              {"CUPS_SERVER", data.path() + "/no-scheduler.sock"}};
    if (wine) env.merge(wine->Env());
    return env;
  }
  // Without devices of this machine (an empty umockdev testbed), unless the run needs the
  // simulated printer's pty, which lives outside any testbed. Under Wine the prefix has only
  // the COM ports linked so far.
  std::vector<std::string> Command(std::initializer_list<std::string> args, bool ownDevices = false) const {
    // The dosdevices links made in the data folder are mirrored into the prefix before every
    // command, so a COM port linked after SetUp, such as StartPty's COM7, is seen. `ownDevices`
    // has no effect on this branch.
    if (wine) {
      wine->MirrorDosDevices(data.DosDevices());
      std::vector<std::string> argv = {WindowsProgram()};
      argv.insert(argv.end(), args);
      return wine->Command(argv);
    }
    std::vector<std::string> argv = {FWDL_DOWNLOAD_BINARY};
    // umockdev-run goes in front so the program sees an empty testbed. `ownDevices` leaves it out,
    // because the simulator's pty lives outside any testbed and would not be found inside it.
    if (!ownDevices) argv.insert(argv.begin(), {"/usr/bin/umockdev-run", "--"});
    argv.insert(argv.end(), args);
    return argv;
  }
  // Both streams are normalised so every expectation can be written with "\n", whichever build
  // produced the output.
  RunResult Lines(RunResult r) const {
    r.out = WithLinuxLineEnds(r.out);
    r.err = WithLinuxLineEnds(r.err);
    return r;
  }
  RunResult Run(std::initializer_list<std::string> args) { return Lines(RunProgram(Command(args), Env())); }
  RunResult RunOnPty(std::initializer_list<std::string> args) { return Lines(RunProgram(Command(args, true), Env())); }
  // Reads the settings file the way the program would. PROGRAMDATA points at the test folder only
  // while `env` lives, so the test process's own environment is restored afterwards.
  SettingsStore Stored() {
    ScopedEnv env("PROGRAMDATA", data.path());
    SettingsStore stored;
    stored.Load(kSettingsFileName);
    return stored;
  }
  // The pattern is fixed, so the same size always gives the same bytes, for example 0 at i=0, 131
  // at i=1 and 6 at i=2. The bytes are returned so a test can compare their hash with what the
  // simulator received.
  std::string WriteBootFile(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    WriteFileBytes(data / "sample.bot", bytes);
    return bytes;
  }

  ScopedProgramData data;
  std::optional<WinePrefix> wine;
};

// A bare -exit already creates the settings file, and that file must have exactly this size.
TEST_F(Cli, ExitAloneSaysSoExitsZeroAndLeavesA363ByteSettingsFile) {
  const RunResult r = Run({"-exit"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Exiting Printer Configuration.\n");
  EXPECT_EQ(std::filesystem::file_size(data.SettingsFile()), 363u);
}

// Each row runs in the same folder, and after each run the saved port must match the row. The last
// row shows that a later -port: wins over an earlier one and that -s silences the exit message.
// The first argument tags any failure with its row.
TEST_F(Cli, QuietAndPortOptionsAsWritten) {
  struct Row {
    std::vector<std::string> args;
    std::string out;
    std::u16string port;
  } rows[] = {
      {{"-sa", "-exit"}, "", u""},
      // A name no port list offers (Wine's spooler lists COM1: to COM4:), kept as written.
      {{"/PORT:bench7", "-exit"}, "Exiting Printer Configuration.\n", u"bench7"},
      {{"-exit", "port:COM9"}, "Exiting Printer Configuration.\n", u"COM9"},
      {{"-s", "-port:X", "-exit", "-port:Y"}, "", u"Y"},
  };
  for (const auto& row : rows) {
    // Command({}) yields only the launcher part (the testbed runner or Wine) plus the program, and
    // the row's arguments follow it.
    std::vector<std::string> argv = Command({});
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const RunResult r = Lines(RunProgram(argv, Env()));
    EXPECT_EQ(r.status, 0) << row.args[0];
    EXPECT_EQ(r.out, row.out) << row.args[0];
    EXPECT_EQ(Stored().GetPortName(), row.port) << row.args[0];
  }
}

// The file is saved with unusual field values before the run. A -sa run must then write it back
// byte for byte, so the program keeps fields it does not change as they were read.
TEST_F(Cli, UnusualStampsAreWrittenBackUnchanged) {
  SettingsStore odd;
  odd.SetVersion(0);
  odd.SetStamp1(0xDEADBEEF);
  odd.SetStamp2(0x12345678);
  odd.SetSpeedIndex(7);
  {
    ScopedEnv env("PROGRAMDATA", data.path());
    ASSERT_TRUE(odd.Save(kSettingsFileName));
  }
  const std::string before = ReadFileBytes(data.SettingsFile());
  EXPECT_EQ(Run({"-sa", "-exit"}).status, 0);
  EXPECT_EQ(ReadFileBytes(data.SettingsFile()), before);
}

// An unknown option gives status 2 and is named on stderr. No settings file may exist afterwards,
// so such a run ends before any save.
TEST_F(Cli, OwnOptions) {
  const RunResult version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "Firmware Downloader Version 1.0.0.0\n");
  const RunResult help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("  -portsetup:\"baud=9600 parity=N data=8 stop=1\"\n"), std::string::npos);
  const RunResult unknown = Run({"--frobnicate"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("--frobnicate"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(data.SettingsFile()));
}

// Help names the ports of the system the program runs on, and diagnostics write paths the
// way that system does (Windows: backslashes throughout).
TEST_F(Cli, HelpAndDiagnosticsSpeakTheSystemsLanguage) {
  const RunResult help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  // Only the Windows help uses the \\.\COM12 form, and only the native help names Linux device
  // paths. Under Wine, none of the Linux-only fragments below may appear anywhere in the help.
  const std::vector<std::string> named = kUnderWine
      ? std::vector<std::string>{"COM3", "\\\\.\\COM12", "LPT1", "USB001", "IP_host"}
      : std::vector<std::string>{"COM3", "LPT1", "USB001", "IP_host", "/dev/ttyUSB0", "the Linux devices"};
  for (const std::string& name : named) EXPECT_NE(help.out.find(name), std::string::npos) << name;
  if (kUnderWine) {
    for (const char* linuxOnly : {"/dev/", "tty", "dialout", "lp0", "/var/lib", "Linux", "XDG"})
      EXPECT_EQ(help.out.find(linuxOnly), std::string::npos) << linuxOnly;
  }

  // A folder where the settings file belongs: it can be neither read nor saved.
  std::filesystem::create_directories(data.SettingsFile());
  // Under Wine the expected path is the Wine view of the same file: each slash becomes a backslash
  // and "Z:" goes in front, so "/tmp/a/b" is expected as "Z:\tmp\a\b".
  std::string shown = data.SettingsFile();
  if (kUnderWine) {
    for (char& c : shown) c = c == '/' ? '\\' : c;
    shown = "Z:" + shown;
  }
  // The directory sitting at the settings path makes the read and the save both fail in a single
  // -exit run, and each failure must be reported with the path.
  const RunResult run = Run({"-exit"});
  EXPECT_NE(run.err.find(": " + shown + ": cannot read the settings: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(": " + shown + ": cannot save the settings: "), std::string::npos) << run.err;
}

// StartPty with 7 links the simulator's pty as COM7. The run must last at least one second, and
// the line must carry exactly these 14 bytes, which the simulator counts as one reset.
TEST_F(Cli, ResetOnALinkedPtyPutsTheSequenceOnTheLine) {
  sim::PrinterSim printer;
  printer.StartPty(data.path(), 7);
  const auto start = std::chrono::steady_clock::now();
  const RunResult r = RunOnPty({"-port:COM7", "-reset", "-sa", "-exit"});
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1000ms);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(printer.Received(), std::string("\x1B\x79\x02\x1B\x79\x08\x1B\x7E\x7E\x01\x1B\x7E\x78\xFF", 14));
  EXPECT_EQ(printer.Report().resets, 1);
}

TEST_F(Cli, ListPortsShowsALinkedComPortAndARememberedEndpoint) {
  // Under Wine the port list does not come from the dosdevices links this test makes, so the test
  // is skipped there.
  if (kUnderWine) GTEST_SKIP() << "the Windows port list comes from the spooler, not from dosdevices links";
  sim::PrinterSim printer;
  const std::string slave = printer.StartPty(data.path(), 7);
  {
    ScopedEnv env("PROGRAMDATA", data.path());
    SettingsStore stored;
    stored.Load(kSettingsFileName);
    // Each UTF-16 unit goes into the low byte at an even offset, and every high byte stays zero.
    // So ' ' lands at block[0] and '1' at block[2]. The stored endpoint list starts with a space.
    const std::u16string endpoints = u" 127.0.0.1:9100";
    uint8_t block[kNetworkPortsSize] = {};
    for (size_t i = 0; i < endpoints.size(); ++i) block[2 * i] = static_cast<uint8_t>(endpoints[i]);
    stored.CopyNetworkPortsIn(block);
    ASSERT_TRUE(stored.Save(kSettingsFileName));
  }
  // The table must show the linked port's name, the pty's real path and the stored endpoint. The
  // JSON form must name the port in a "name" field.
  const RunResult table = Run({"--list-ports"});
  EXPECT_EQ(table.status, 0);
  EXPECT_NE(table.out.find("COM7:"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find(slave), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("127.0.0.1:9100"), std::string::npos) << table.out;
  const RunResult json = Run({"--list-ports", "--json"});
  EXPECT_NE(json.out.find("\"name\": \"COM7:\""), std::string::npos) << json.out;
}

// The simulator's answers end in carriage returns. Output must show the three texts without them,
// in the order boot loader, firmware, flash ID, which differs from the order they are configured
// in.
TEST_F(Cli, InfoPrintsTheThreeTextsOrFails) {
  sim::SimConfig config;
  config.answers.boot_loader_rev = "2.05\r";
  config.answers.flash_id = "28F320\r";
  config.answers.firmware_rev = "2.18\r";
  sim::PrinterSim printer(config);
  printer.StartPty(data.path(), 7);
  const RunResult ok = RunOnPty({"-port:COM7", "--info"});
  EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
  EXPECT_EQ(ok.out, "Boot Loader Rev: 2.05\nFirmware Rev: 2.18\nFlash ID: 28F320\n");

  // Nothing is linked as COM8 in the testbed, so the session fails with status 1 and the classic
  // error text on standard output.
  const RunResult none = Run({"-port:COM8", "--info"});  // nothing behind COM8
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.out.find("Closing communications Port due to an Error. Communications request Failed."),
            std::string::npos);
}

// With -s standard output stays empty and the messages go to stderr. Per this test, a successful
// flash followed by a successful verify ends with status 1.
TEST_F(Cli, FlashAndVerifyOverALinkedSerialPort) {
  const std::string image = WriteBootFile(50000);
  sim::PrinterSim printer;
  printer.StartPty(data.path(), 7);
  const RunResult r =
      RunOnPty({"-port:COM7", "-readfile:" + (data / "sample.bot"), "-s", "-flash", "-verify:2.18", "-exit"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Flash Update DONE. File Downloaded: " + (data / "sample.bot")), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Verify Successful."), std::string::npos);

  // The simulator must have received exactly one image, of the file's length and hash, sent at
  // 115200 with ixon on, and the last speed switch must count as honoured.
  ASSERT_TRUE(printer.WaitForImage(5000ms));
  const sim::SimReport report = printer.Report();
  ASSERT_EQ(report.images.size(), 1u);
  EXPECT_EQ(report.images[0].length, image.size());
  EXPECT_EQ(report.images[0].sha256_hex, sim::Sha256Hex(image));
  ASSERT_TRUE(report.images[0].line.has_value());
  EXPECT_EQ(report.images[0].line->baud, 115200u);
  EXPECT_TRUE(report.images[0].line->ixon);
  EXPECT_EQ(report.LastSpeedSwitchHonoured(), std::optional<bool>(true));

  // The conversation before the image: three queries and the start check at 19200 8N2, then
  // the speed change to 115200.
  std::string before;
  // Only the bytes sent while the line ran at 19200 are collected, and each such chunk must use
  // two stop bits. Together they must equal these 13 bytes exactly.
  for (const auto& chunk : printer.Chunks()) {
    if (chunk.line && chunk.line->baud == 19200) {
      EXPECT_EQ(chunk.line->stop_bits, 2);
      before += chunk.bytes;
    }
  }
  EXPECT_EQ(before, std::string("\x00\x02\x42\x02\x45\x02\x4B\x00\x02\x42\x02\x48\x73", 13));
}

// Without -s every message reaches standard output, spelled out here rather than taken from
// the program's own constants. The final pause of 5 s is taken for real.
TEST_F(Cli, FlashWithoutQuietPrintsTheMessagesInFull) {
  // Without -s the whole completion text and the final messages go to standard output, and the
  // progress line goes to stderr.
  WriteBootFile(2500);
  const std::string path = data / "sample.bot";
  sim::PrinterSim printer;
  printer.StartPty(data.path(), 7);
  const RunResult r = RunOnPty({"-port:COM7", "-readfile:" + path, "-flash", "-verify:2.18", "-exit"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out,
            "Flash Update DONE. \n\nFile Downloaded: " + path +
                "\n\nYour printer should now reset (please wait a few moments) and you should be able to use "
                "it.  \n\nIf your printer does not reset, disconnect the power cord and re-connect it to the "
                "power source.  If your printer has a red indicator light, the firmware download did not get "
                "programmed into the printer correctly.  Ensure that your cable connection is good and retry "
                "the download.  In the case of a serial communication equipped printer you may have to change "
                "the \"Serial Performance\" setting.\n"
                "Verify Successful.\n"
                "Exiting Printer Configuration.\n");
  EXPECT_NE(r.err.find("Flash Update In Progress, 100% Complete"), std::string::npos) << r.err;
  // Each text once: the messages are not repeated as status lines.
  for (const char* said : {"DONE", "Verify Successful.", "Exiting Printer Configuration."}) {
    const std::string both = r.out + r.err;
    EXPECT_EQ(both.find(said), both.rfind(said)) << said << "\n" << r.err;
  }
}

// The simulator picks the TCP port. The verify asks for 2.19, and this run must still report
// "Verify Failed." and end with status 0, with the image intact. The endpoint is then stored after
// a leading space.
TEST_F(Cli, FlashOverTcpRemembersTheEndpointAndAMismatchExitsZero) {
  const std::string image = WriteBootFile(300000);
  sim::PrinterSim printer;
  const uint16_t port = printer.StartTcp();
  const std::string endpoint = "127.0.0.1:" + std::to_string(port);
  const RunResult r = Run({"-port:" + endpoint, "-readfile:" + (data / "sample.bot"), "-sa", "-flash",
                           "-verify:2.19", "-exit"});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(printer.WaitForImage(5000ms));
  EXPECT_EQ(printer.Report().images[0].sha256_hex, sim::Sha256Hex(image));
  EXPECT_NE(r.err.find("Verify Failed."), std::string::npos);
  EXPECT_EQ(Stored().NetworkPortsText(), u" " + std::u16string(endpoint.begin(), endpoint.end()));
}

// The record is read back as little-endian fields. For example, the bytes 0x80 0x25 0 0 at offset
// 12 give 0x2580, which is 9600. The pty is then checked for a speed of 9600 and the one-stop-bit
// setting actually applied.
TEST_F(Cli, PortSetupSetsTheLineAndKeepsTheRecord) {
  sim::PrinterSim printer;
  const std::string slave = printer.StartPty(data.path(), 7);
  const RunResult r = RunOnPty({"-port:COM7", "-portsetup:baud=9600 parity=E data=8 stop=1", "-sa", "-exit"});
  EXPECT_EQ(r.status, 0) << r.err;

  CommConfigBytes record{};
  Stored().CopyCommConfigOut(record.data());
  const auto field = [&record](size_t offset, size_t size) {
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i) value |= uint32_t{record[offset + i]} << (8 * i);
    return value;
  };
  EXPECT_EQ(field(0, 4), 52u);     // dwSize
  EXPECT_EQ(field(12, 4), 9600u);  // BaudRate
  EXPECT_EQ(field(26, 1), 8u);     // ByteSize
  EXPECT_EQ(field(27, 1), 2u);     // EVENPARITY
  EXPECT_EQ(field(28, 1), 0u);     // ONESTOPBIT

  // O_NONBLOCK keeps the open from waiting on the line, and O_NOCTTY keeps the pty from becoming
  // the test's controlling terminal.
  const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  termios line{};
  ASSERT_EQ(::tcgetattr(fd, &line), 0);
  ::close(fd);
  EXPECT_EQ(::cfgetospeed(&line), speed_t{B9600});
  EXPECT_EQ(line.c_cflag & CSTOPB, 0u);
}

// com9 in dosdevices is a link to a regular file. The run must refuse it with EINVAL and the
// explanation, and must leave the file's contents unchanged.
TEST_F(Cli, ARegularFileNamedAsAPortIsRefusedAndLeftAlone) {
  WriteFileBytes(data / "notes.txt", "keep me");
  std::filesystem::create_directories(data.DosDevices());
  std::filesystem::create_symlink(data / "notes.txt", data.DosDevices() + "/com9");
  const RunResult r = RunOnPty({"-port:COM9", "--info"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(": cannot open: Invalid argument; the name leads to a file, not a device"), std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFileBytes(data / "notes.txt"), "keep me");
}

// Slips at the keyboard, in the classic convention and in ours, against a printer on a pty
// and on TCP that is also the stored port, with a stored boot file: the classic run warns,
// names the option meant and goes on as the passes read the line; --strict and
// --exit-codes=posix end with status 2 before the printer sees a session.
TEST_F(Cli, SlipsWarnAndInOurModesNothingIsOpened) {
  // The stored file is what the classic runs send, since the rows' own file arguments are slips.
  const std::string stored = data / "old.bot";
  WriteFileBytes(stored, std::string(3000, '\x5a'));
  struct Row {
    std::vector<std::string> args;
    std::string warning;
    // A negative value marks the row whose classic run makes a full download. It runs over the pty
    // only, so the image is sent once per test.
    int classicStatus;  // -1: not run classic (a full download; one such row runs on the pty)
  } rows[] = {
      {{"-flsh", "-verify:2.18", "-exit"}, "ignored argument \"-flsh\"; did you mean -flash?", 1},
      {{"-port", "COM9", "-verify:2.18", "-exit"}, "ignored arguments \"-port\" \"COM9\"; did you mean -port:COM9?", 1},
      {{"/srv/fw/new.bot", "-flash", "-exit"},
       "\"/srv/fw/new.bot\" is read as -s; did you mean -readfile:/srv/fw/new.bot?", -1},
  };
  // The settings saved below make the printer's port and the stored boot file the defaults, so
  // classic runs reach the printer even though the rows' port arguments are slips.
  for (const bool overTcp : {false, true}) {
    SCOPED_TRACE(overTcp ? "tcp" : "pty");
    sim::PrinterSim printer;
    const std::string port = overTcp ? "127.0.0.1:" + std::to_string(printer.StartTcp()) : "COM7";
    if (!overTcp) printer.StartPty(data.path(), 7);
    {
      ScopedEnv env("PROGRAMDATA", data.path());
      SettingsStore settings;
      settings.SetPortName(FromUtf8(port));
      settings.SetFilePath(FromUtf8(stored));
      ASSERT_TRUE(settings.Save(kSettingsFileName));
    }
    for (const Row& row : rows) {
      for (const char* mode : {"--strict", "--exit-codes=posix", ""}) {
        const bool classic = *mode == '\0';
        // The full download is skipped over TCP; every other combination runs.
        if (classic && row.classicStatus < 0 && overTcp) continue;
        SCOPED_TRACE(row.args[0] + " " + mode);
        // Records are cleared before each run, so sessions and byte counts belong to that run
        // alone.
        printer.ClearRecords();
        // Command with `true` keeps the run outside the testbed, so the pty stays reachable, and a
        // TCP run is unaffected.
        std::vector<std::string> argv = Command({}, true);
        if (!classic) argv.push_back(mode);
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        const RunResult r = Lines(RunProgram(argv, Env()));
        EXPECT_NE(r.err.find("warning: " + row.warning + "\n"), std::string::npos) << r.err;
        // --strict and --exit-codes=posix must give the same warning as classic mode, then stop
        // with status 2 and the "nothing was done" line before any session or byte reaches the
        // printer.
        if (!classic) {
          EXPECT_EQ(r.status, 2) << r.err;
          EXPECT_NE(r.err.find(std::string(mode) + ": the arguments are taken as typed; nothing was done"),
                    std::string::npos) << r.err;
          EXPECT_EQ(r.out, "");
          EXPECT_EQ(printer.Report().sessions, 0);
          EXPECT_EQ(printer.Report().bytes_received, 0u);
          continue;
        }
        // Classic: the line runs as the passes read it, on the stored port and file.
        EXPECT_GT(printer.Report().sessions, 0);
        if (row.classicStatus >= 0) {
          EXPECT_EQ(r.status, row.classicStatus) << r.err;
          EXPECT_TRUE(printer.Report().images.empty());
        } else {
          EXPECT_EQ(r.status, 0) << r.err;
          ASSERT_TRUE(printer.WaitForImage(5000ms));
          EXPECT_EQ(printer.Report().images[0].sha256_hex, sim::Sha256Hex(ReadFileBytes(stored)));
          EXPECT_NE(r.err.find("-flash sends the stored boot file " + stored + " (3000 bytes, SHA-256 " +
                               sim::Sha256Hex(ReadFileBytes(stored)) + ")"),
                    std::string::npos)
              << r.err;
        }
      }
    }
  }
}

// What a first run and a mistaken command line are told, before any printer is involved.
TEST_F(Cli, FirstRunAndUsageMessages) {
  // The first-run guidance appears only while nothing is stored. Saving COM9 silences it, and
  // -port: with nothing after it saves an empty port for the checks that follow.
  const RunResult first = Run({});
  EXPECT_EQ(first.status, 0);
  EXPECT_NE(first.err.find(": nothing to do: no port and no boot file chosen yet. To begin:\n"), std::string::npos)
      << first.err;
  EXPECT_NE(first.err.find(" --list-ports "), std::string::npos) << first.err;
  EXPECT_EQ(Run({"-port:COM9", "-sa", "-exit"}).status, 0);
  EXPECT_EQ(Run({}).err.find("nothing to do"), std::string::npos) << "only while nothing is stored";
  EXPECT_EQ(Run({"-port:", "-sa", "-exit"}).status, 0);

  // With posix exit codes a missing port gives status 3 and an ndjson event on standard output
  // with reason no_port. An emptied boot file (-readfile:) gives status 4.
  const RunResult noPort = Run({"--exit-codes=posix", "--events=ndjson", "-sa", "-flash", "-exit"});
  EXPECT_EQ(noPort.status, 3);
  EXPECT_NE(noPort.err.find(": no port chosen: give -port:NAME (see --list-ports)\n"), std::string::npos) << noPort.err;
  EXPECT_NE(noPort.out.find("\"reason\":\"no_port\""), std::string::npos) << noPort.out;

  sim::PrinterSim printer;
  const std::string endpoint = "127.0.0.1:" + std::to_string(printer.StartTcp());
  const RunResult noFile = Run({"--exit-codes=posix", "-port:" + endpoint, "-readfile:", "-sa", "-flash", "-exit"});
  EXPECT_EQ(noFile.status, 4);
  EXPECT_NE(noFile.err.find(": no boot file chosen: give -readfile:PATH\n"), std::string::npos) << noFile.err;

  struct Row {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } rows[] = {
      {{"-h"}, 0, "Usage: ", ""},
      {{"/?"}, 0, "Usage: ", ""},
      {{"-V"}, 0, "Firmware Downloader Version ", ""},
      {{"--events-fd=1", "-exit"}, 2, "", "--events-fd needs --events=ndjson"},
      {{"--report=r.xml", "-exit"}, 2, "", "--report needs --ports= or --ports-file="},
      {{"--lsit-ports"}, 2, "", "unknown option --lsit-ports; did you mean --list-ports?"},
      // A line run refuses a slip before any child starts.
      {{"--ports=COM7,COM8", "--strict", "-flsh", "-exit"}, 2, "", "warning: ignored argument \"-flsh\"; did you mean -flash?\n"},
      // --set is saved before the read-only commands show anything.
      {{"--set", "speed=115200", "--settings"}, 0, "\"speed_index\": 3", ""},
      {{"--settings"}, 0, "\"speed_index\": 3", ""},
      {{"--set=speed=1", "--list-ports"}, 0, "", ""},
      {{"--settings"}, 0, "\"speed_index\": 1", ""},
  };
  // An empty expected text matches any output, because find of an empty string returns 0. Rows run
  // in order on one folder, so the "--set" rows change what the later "--settings" rows show.
  // Every row with status 2 must print nothing on standard output.
  for (const Row& row : rows) {
    std::vector<std::string> argv = Command({});
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const RunResult r = Lines(RunProgram(argv, Env()));
    EXPECT_EQ(r.status, row.status) << row.args[0] << r.err;
    EXPECT_NE(r.out.find(row.out), std::string::npos) << row.args[0] << r.out;
    EXPECT_NE(r.err.find(row.err), std::string::npos) << row.args[0] << r.err;
    if (row.status == 2) {
      EXPECT_EQ(r.out, "") << row.args[0];
    }
  }
}

// Usage, examples and diagnostics carry the name the program was started under.
TEST_F(Cli, TheProgramNameIsTheOneItWasStartedUnder) {
  // Under Wine the programs have names of their own, so the test is skipped there. Elsewhere, a
  // symlink gives the binary a new name, and the usage line, the examples and diagnostics must all
  // use it.
  if (kUnderWine) GTEST_SKIP() << "the Windows programs have names of their own";
  const std::string installed = data / "quillmor-download";
  std::filesystem::create_symlink(FWDL_DOWNLOAD_BINARY, installed);
  const RunResult help = RunProgram({installed, "--help"}, Env());
  // `rfind(x, 0) == 0` can only match at position 0, so it checks that the output starts with x.
  EXPECT_EQ(help.out.rfind("Usage: quillmor-download [OPTION]...\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("EX: quillmor-download -port:COM4"), std::string::npos);
  const RunResult slip = RunProgram({installed, "-flsh", "-sa", "-exit"}, Env());
  EXPECT_EQ(slip.err.rfind("quillmor-download: warning: ignored argument \"-flsh\"; did you mean -flash?\n", 0), 0u)
      << slip.err;
}

TEST_F(Cli, InterruptAbortsADownloadToAPrinterThatStoppedReading) {
  // The simulator stops reading after 100000 bytes of an 8 MiB image, so the download stalls. The
  // test waits until the stall is reported and the child has printed progress before sending
  // SIGINT.
  WriteBootFile(8u << 20);
  sim::SimConfig config;
  config.faults.stop_reading_after = 100000;
  config.keep_bytes = 1 << 20;
  sim::PrinterSim printer(config);
  const uint16_t port = printer.StartTcp();
  ChildProcess child(Command({"-port:127.0.0.1:" + std::to_string(port), "-readfile:" + (data / "sample.bot"),
                              "-flash", "-exit"}),
                     Env());
  ASSERT_TRUE(printer.WaitUntil([](const sim::SimReport& r) { return r.stopped_reading; }, 30000ms));
  ASSERT_TRUE(child.WaitForStderr("Flash Update In Progress", 30000ms));
  child.Signal(SIGINT);
  // The interrupted run must end within 60 s with status 0, only the ABORTED line on standard
  // output and "Abort requested" on stderr.
  const auto status = child.Wait(60000ms);
  ASSERT_TRUE(status.has_value()) << child.Stderr();
  EXPECT_EQ(*status, 0);
  // The interrupt ends the command line: "-exit" does not act.
  EXPECT_EQ(WithLinuxLineEnds(child.Stdout()), "Flash Update ABORTED.\n");
  EXPECT_NE(child.Stderr().find("Abort requested"), std::string::npos);
}

}  // namespace
