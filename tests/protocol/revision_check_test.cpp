// The firmware revision check against the simulated printer.
#include <gtest/gtest.h>

#include "protocol/download_protocol.h"
#include "protocol/protocol_texts.h"
#include "protocol/resetting_peer.h"
#include "protocol/sim_rig.h"

namespace {

// One row: the printer's answer, whether it stays silent, the revision the host expects, and the
// result VerifyFirmwareRevision should give (1 match, 0 otherwise).
struct RevisionCase {
  const char* name;
  sim::Answers answers;
  bool silent;
  Text expected;
  int result;
};
// Lets gtest name a failing row by its name instead of dumping its bytes.
void PrintTo(const RevisionCase& row, std::ostream* out) { *out << row.name; }

sim::Answers Revision(std::string revision) {
  sim::Answers a;
  a.revision = std::move(revision);
  return a;
}

// Sets the whole answer text rather than just the revision; eightBit sends it one byte per letter
// instead of as 16-bit characters.
sim::Answers RevisionText(std::string text, bool eightBit = false) {
  sim::Answers a;
  a.revision_text = std::move(text);
  a.revision_as_8bit = eightBit;
  return a;
}

const RevisionCase kRevisionCases[] = {
    {"Match", Revision("2.18"), false, u"2.18", 1},
    {"Mismatch", Revision("2.18"), false, u"2.19", 0},
    {"OnlyFourCharactersCount", Revision("2.18"), false, u"2.18b", 1},
    {"ShorterExpectationDoesNotMatchALongerRevision", Revision("2.18"), false, u"2.1", 0},
    {"ShorterExpectationMatchesWhereTheTextEnds", RevisionText("REV:ABC-2.1"), false, u"2.1", 1},
    {"LetterCaseIgnored", RevisionText("rev:ABC-A2.1\r\n"), false, u"a2.1", 1},
    {"MarkerWithoutDash", RevisionText("REV:ABCD 2.18\r\n"), false, u"2.18", 0},
    {"NoMarker", RevisionText("VERSION-2.18\r\n"), false, u"2.18", 0},
    {"EightBitAnswer", RevisionText("REV:ABCD-2.18\r\n", true), false, u"2.18", 0},
    {"SilentPrinter", Revision("2.18"), true, u"2.18", 0},
};

class RevisionCheck : public testing::TestWithParam<RevisionCase> {};

TEST_P(RevisionCheck, SendsTheQueryAndComparesTheAnswer) {
  const RevisionCase& c = GetParam();
  sim::SimConfig config;
  config.answers = c.answers;
  config.faults.silent = c.silent;
  SimRig rig(config);
  rig.StartPty();
  // COM7 is the name the rig links the pty under.
  rig.host.settings.SetPortName(u"COM7");
  rig.host.settings.SetXonXoff(1);

  EXPECT_EQ(VerifyFirmwareRevision(rig.host, c.expected), c.result);
  // Whatever the answer, and even from a silent printer, the host writes exactly these two query
  // bytes.
  EXPECT_EQ(Hex(rig.printer.Received()), Hex(Bytes({0x05, 0x15})));
  EXPECT_TRUE(rig.host.shown.empty());
  // Every outcome, including failure, leaves the port closed.
  EXPECT_FALSE(rig.host.port.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Rows, RevisionCheck, testing::ValuesIn(kRevisionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RevisionCheckPorts, DrainsStaleBytesOverTcp) {
  SimRig rig;
  rig.printer.SetObserver([&](const sim::Event& event) {
    // A stale 9.99 answer waits as soon as the host opens the port. The match with 2.18 shows the
    // host dropped it instead of reading it as the answer.
    if (event.kind == sim::EventKind::kHostOpened) rig.printer.Inject(sim::RevisionAnswerBytes(Revision("9.99")));
  });
  rig.StartTcp();
  rig.host.settings.SetPortName(rig.host.controls[kHostPortSelector]);
  rig.host.settings.SetXonXoff(0);
  EXPECT_EQ(VerifyFirmwareRevision(rig.host, u"2.18"), 1);
  EXPECT_EQ(Hex(rig.printer.Received()), Hex(Bytes({0x05, 0x15})));
  EXPECT_FALSE(rig.host.port.IsOpen());
}

TEST(RevisionCheckPorts, QueryThatCannotBeWritten) {
  RecordingClock clock;
  ScopedClock scoped(clock);
  ResetTransferRecovery();
  // Resets each connection, so writing the query fails.
  ResettingPeer peer;
  FakeHost host;
  host.settings.SetPortName(peer.Endpoint());
  EXPECT_EQ(VerifyFirmwareRevision(host, u"2.18"), 0);
  // Exactly one connection, so the failed write is not retried.
  EXPECT_EQ(peer.Accepted(), 1);
  EXPECT_EQ(host.Messages(), std::vector<Text>{kTextClosingPort});
  EXPECT_FALSE(host.port.IsOpen());
}

TEST(RevisionCheckPorts, PortThatDoesNotOpen) {
  SimRig rig;
  rig.StartPty();
  // Only COM7 is linked, so opening COM9 fails.
  rig.host.settings.SetPortName(u"COM9");
  EXPECT_EQ(VerifyFirmwareRevision(rig.host, u"2.18"), 0);
  EXPECT_EQ(rig.host.Messages(), std::vector<Text>{kTextClosingPort});
  // The printer never saw a session start.
  EXPECT_EQ(rig.printer.Report().sessions, 0);
}

}  // namespace
