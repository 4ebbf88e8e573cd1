// The printer information query against the simulated printer.
#include <gtest/gtest.h>

#include "protocol/download_protocol.h"
#include "protocol/protocol_texts.h"
#include "protocol/resetting_peer.h"
#include "protocol/sim_rig.h"

namespace {

using sim::Query;

TEST(InformationQuery, DrainsStaleBytesThenAsksTheThreeQuestionsAtDownloadModeSpeed) {
  SimRig rig;
  // Bytes the printer sent before anyone asked must not become the boot-loader revision.
  rig.printer.SetObserver([&](const sim::Event& event) {
    // Injects a stale answer when the host opens the port. Expecting 2.05 below proves it was
    // drained before the first question.
    if (event.kind == sim::EventKind::kHostOpened) rig.printer.Inject("9.99\r");
  });
  rig.StartPty();
  rig.host.settings.SetXonXoff(1);
  // A stale abort flag is set here, and 0 is expected afterwards: the query clears it.
  rig.host.abort = 1;

  ASSERT_EQ(GetPrinterInformation(rig.host), 1) << ToUtf8(rig.host.LastShown());

  EXPECT_EQ(Hex(rig.printer.Received()), Hex(kInformationQueryBytes));
  for (const sim::Chunk& chunk : rig.printer.Chunks()) {
    ASSERT_TRUE(chunk.line.has_value());
    // Every chunk arrives at 19200 baud with 8N2 and software flow control, whatever else the
    // settings hold.
    EXPECT_EQ(sim::Describe(*chunk.line), "19200 8N2 xon xoff");
  }
  EXPECT_EQ(rig.host.bootLoaderRev, u"2.05");
  EXPECT_EQ(rig.host.flashId, u"28F160");
  EXPECT_EQ(rig.host.firmwareRev, u"2.17");
  EXPECT_EQ(rig.host.controls[kHostBootLoaderRev], u"2.05");
  EXPECT_EQ(rig.host.controls[kHostFirmwareRev], u"2.17");
  EXPECT_EQ(rig.host.controls[kHostFlashId], u"28F160");
  EXPECT_EQ(rig.host.Texts(FakeHost::Channel::Status),
            (std::vector<Text>{kTextCommunicating, kTextInformationRead}));
  EXPECT_TRUE(rig.host.Messages().empty());
  EXPECT_EQ(rig.host.abort, 0);
  // The port name used is written back to the settings.
  EXPECT_EQ(rig.host.settings.GetPortName(), u"COM7");
  EXPECT_FALSE(rig.host.port.IsOpen());
}

// Over TCP, the XonXoff setting of 0 does not stop the same query bytes from being sent and
// answered.
TEST(InformationQuery, WorksOverTcpWithHardwareHandshakeSetting) {
  SimRig rig;
  rig.StartTcp();
  rig.host.settings.SetXonXoff(0);
  ASSERT_EQ(GetPrinterInformation(rig.host), 1) << ToUtf8(rig.host.LastShown());
  EXPECT_EQ(Hex(rig.printer.Received()), Hex(kInformationQueryBytes));
  EXPECT_EQ(rig.host.firmwareRev, u"2.17");
  EXPECT_FALSE(rig.host.port.IsOpen());
}

using Setup = void (*)(sim::SimConfig&);

struct QueryCase {
  const char* name;
  Setup setup;    // the printer's answers and faults
  Text portName;  // empty: the sim's COM7; "-": an empty selector
  int result;
  std::vector<Text> messages;
  // Expected texts after the call; an empty text means the field was cleared.
  Text bootLoaderRev, flashId, firmwareRev;
  std::string sent;  // the bytes the printer received
};
void PrintTo(const QueryCase& row, std::ostream* out) { *out << row.name; }

// A missing flash ID answer stops before the firmware question is sent. An answer split with a 300
// ms pause is still read whole. A leading control byte gives an empty text, and a 20-character
// answer keeps 19. A missing or empty port sends nothing.
const QueryCase kQueryCases[] = {
    {"SilentPrinter", [](sim::SimConfig& c) { c.faults.silent = true; }, u"", 0,
     {kTextUnableToCommunicate}, u"", u"", u"", kBootLoaderQueryBytes},
    {"FlashIdUnanswered", [](sim::SimConfig& c) { c.faults.answer[Query::kFlashId].unanswered = true; },
     u"", 0, {kTextClosingPort}, u"", u"", u"", Bytes({0x00, 0x02, 0x42, 0x02, 0x45})},
    {"FirmwareRevisionUnanswered",
     [](sim::SimConfig& c) { c.faults.answer[Query::kFirmwareRev].unanswered = true; }, u"", 0,
     {kTextClosingPort}, u"", u"", u"", kInformationQueryBytes},
    {"FirmwareRevisionThreeBytesThenSilence",
     [](sim::SimConfig& c) { c.faults.answer[Query::kFirmwareRev].truncate_to = 3; }, u"", 0,
     {kTextClosingPort}, u"", u"", u"", kInformationQueryBytes},
    {"FirmwareRevisionInTwoParts",
     [](sim::SimConfig& c) {
       // The answer comes in two parts, "2.1" and then "7b\r", 300 ms apart.
       c.answers.firmware_rev = "2.17b\r";
       c.faults.answer[Query::kFirmwareRev].split_at = 3;
       c.faults.answer[Query::kFirmwareRev].split_pause_ms = 300;
     },
     u"", 1, {}, u"2.05", u"28F160", u"2.17b", kInformationQueryBytes},
    {"AnswerBeginningWithAControlByte", [](sim::SimConfig& c) { c.answers.boot_loader_rev = "\r2.05\r"; },
     u"", 1, {}, u"", u"28F160", u"2.17", kInformationQueryBytes},
    {"LongAnswersAreCut",
     [](sim::SimConfig& c) { c.answers.boot_loader_rev = "ABCDEFGHIJKLMNOPQRST"; }, u"", 1, {},
     u"ABCDEFGHIJKLMNOPQRS", u"28F160", u"2.17", kInformationQueryBytes},
    {"PortThatDoesNotExist", [](sim::SimConfig&) {}, u"COM9", 0, {kTextClosingPort}, u"", u"", u"", ""},
    {"EmptyPortSelector", [](sim::SimConfig&) {}, u"-", 0, {kTextClosingPort}, u"", u"", u"", ""},
};

class InformationQueryCases : public testing::TestWithParam<QueryCase> {};

TEST_P(InformationQueryCases, ShowsWhatWasReadOrWhyNot) {
  const QueryCase& c = GetParam();
  sim::SimConfig config;
  c.setup(config);
  SimRig rig(config);
  rig.StartPty();
  // Stale texts of an earlier query must not survive a failed one.
  rig.host.bootLoaderRev = rig.host.flashId = rig.host.firmwareRev = u"old";
  // "-" maps to an empty selector. Any other non-empty name replaces the sim's own.
  if (!c.portName.empty()) rig.host.controls[kHostPortSelector] = c.portName == u"-" ? Text() : c.portName;

  EXPECT_EQ(GetPrinterInformation(rig.host), c.result);
  EXPECT_EQ(rig.host.Messages(), c.messages);
  EXPECT_EQ(rig.host.bootLoaderRev, c.bootLoaderRev);
  EXPECT_EQ(rig.host.flashId, c.flashId);
  EXPECT_EQ(rig.host.firmwareRev, c.firmwareRev);
  EXPECT_EQ(rig.host.controls[kHostBootLoaderRev], c.bootLoaderRev);
  EXPECT_EQ(rig.host.controls[kHostFirmwareRev], c.firmwareRev);
  EXPECT_EQ(rig.host.controls[kHostFlashId], c.flashId);
  EXPECT_EQ(Hex(rig.printer.Received()), Hex(c.sent));
  EXPECT_FALSE(rig.host.port.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Rows, InformationQueryCases, testing::ValuesIn(kQueryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InformationQuery, CommandThatCannotBeWrittenClosesThePort) {
  RecordingClock clock;
  ScopedClock scoped(clock);
  ResetTransferRecovery();
  // The peer accepts one connection, and the write of the first command fails on it. Accepted()
  // being 1 shows that no second connection was tried.
  ResettingPeer peer;
  FakeHost host;
  host.controls[kHostPortSelector] = peer.Endpoint();
  EXPECT_EQ(GetPrinterInformation(host), 0);
  EXPECT_EQ(peer.Accepted(), 1);
  EXPECT_EQ(host.Messages(), std::vector<Text>{kTextClosingPort});
  EXPECT_FALSE(host.port.IsOpen());
}

TEST(InformationQuery, RefusedWhileADownloadRuns) {
  SimRig rig;
  rig.StartPty();
  rig.host.busy = 1;
  // A running download makes the query refuse with the busy text, without opening a session.
  EXPECT_EQ(GetPrinterInformation(rig.host), 0);
  EXPECT_EQ(rig.host.Messages(), std::vector<Text>{kFakeBusyText});
  EXPECT_EQ(rig.printer.Report().sessions, 0);
}

}  // namespace
