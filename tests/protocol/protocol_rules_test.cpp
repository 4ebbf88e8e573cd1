// The rules of the protocol that need no printer: answer texts, the revision answer, block
// sizes, which names switch speed, the progress text.
#include <gtest/gtest.h>

#include <string>

#include "protocol/command_exchange.h"
#include "protocol/command_table.h"
#include "protocol/revision_answer.h"
#include "protocol/transfer_plan.h"

namespace {

// A revision answer buffer of 1000 bytes holding `text` from character `at` on, as 16-bit
// little-endian characters.
std::string RevisionBuffer(const std::u16string& text, size_t at = 0) {
  // Zero-filled, so a text shorter than the buffer ends in a zero character. Character i sits at
  // bytes 2*(at+i) and 2*(at+i)+1, so with at = 319 the marker starts at byte 638.
  std::string buffer(kRevisionBufferSize, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    buffer[2 * (at + i)] = static_cast<char>(text[i] & 0xFF);
    buffer[2 * (at + i) + 1] = static_cast<char>(text[i] >> 8);
  }
  return buffer;
}

bool Matches(const std::string& buffer, TextView expected) {
  return RevisionAnswerMatches(reinterpret_cast<const uint8_t*>(buffer.data()), buffer.size(), expected);
}

TEST(RevisionAnswer, ComparesTheFirstFourCharactersBehindTheDash) {
  struct Row {
    const char* name;
    std::u16string answer;
    std::u16string expected;
    bool match;
  };
  // As the rows expect, the marker "REV:" is found regardless of case. The revision starts behind
  // the first dash after it. Up to four characters are compared, ignoring ASCII case only. An
  // expectation shorter than four matches only where the revision ends in a zero character, not
  // where it ends in a line end: "2.1" matches "2.1" but not "2.1\r\n".
  const Row rows[] = {
      {"same revision", u"REV:ABC-2.18", u"2.18", true},
      {"other revision", u"REV:ABC-2.18", u"2.19", false},
      {"letter case ignored", u"rev:ABC-A2.1", u"a2.1", true},
      {"line end after four characters", u"REV:ABCD-2.18\r\n", u"2.18", true},
      {"only four characters count", u"REV:ABC-2.18", u"2.18b", true},
      {"printer revision longer than a short expectation", u"REV:ABC-2.18", u"2.1", false},
      {"both end together", u"REV:ABC-2.1", u"2.1", true},
      {"short revision followed by a line end", u"REV:ABC-2.1\r\n", u"2.1", false},
      {"no dash after the marker", u"REV:ABC 2.18", u"2.18", false},
      {"dash only before the marker", u"X-2.18 REV:2.18", u"2.18", false},
      {"zero character before the dash", std::u16string(u"REV:AB\0-2.18", 12), u"2.18", false},
      {"no marker", u"VERSION-2.18", u"2.18", false},
      {"first dash wins", u"REV:A-B-2.18", u"2.18", false},
      {"non-ASCII letters keep their case", u"REV:X-\u00e42.1", u"\u00c42.1", false},
  };
  // Each row gets its own 1000-byte buffer, with the answer starting at character 0.
  for (const Row& row : rows) {
    EXPECT_EQ(Matches(RevisionBuffer(row.answer), row.expected), row.match) << row.name;
  }
}

TEST(RevisionAnswer, MarkerIsLookedForAtTheFirst320Positions) {
  // A marker starting at character 319 is found; one starting at character 320 is not.
  EXPECT_TRUE(Matches(RevisionBuffer(u"REV:A-2.18", 319), u"2.18"));
  EXPECT_FALSE(Matches(RevisionBuffer(u"REV:A-2.18", 320), u"2.18"));
}

TEST(RevisionAnswer, EightBitAnswerHasNoMarker) {
  // One byte per letter, so a 16-bit reading pairs 'R' and 'E' into a single character and never
  // sees "REV:".
  std::string buffer(kRevisionBufferSize, '\0');
  buffer.replace(0, 12, "REV:ABC-2.18");
  EXPECT_FALSE(Matches(buffer, u"2.18"));
}

TEST(RevisionAnswer, StaysInsideABufferWithoutZeroCharacters) {
  // The answer grows in four-character steps up to 500 characters (125 copies of "REV:"), filling
  // all 1000 bytes with no zero character and no dash.
  std::u16string full;
  while (full.size() < kRevisionBufferSize / 2) full += u"REV:";
  EXPECT_FALSE(Matches(RevisionBuffer(full), u"2.18"));
  // The last character becomes a dash with nothing after it inside the buffer, so only the empty
  // expectation matches: the revision ends at the buffer's end.
  full.back() = u'-';
  EXPECT_TRUE(Matches(RevisionBuffer(full), u""));
  // An odd size leaves the last byte out rather than reading past it.
  std::string odd = RevisionBuffer(u"REV:A-2.18");
  // Of 21 bytes only 10 whole characters are read, exactly "REV:A-2.18", so the revision ends at
  // the cut and still matches.
  EXPECT_TRUE(RevisionAnswerMatches(reinterpret_cast<const uint8_t*>(odd.data()), 21, u"2.18"));
}

TEST(AnswerText, TakesPrintableBytesUpToTheFirstControlByte) {
  struct Row {
    const char* name;
    std::string bytes;
    std::u16string text;
  };
  // Bytes are taken until the first control byte, and bytes above 0x7F map one to one onto
  // U+0080..U+00FF. The last row expects 19 characters from 20 printable bytes.
  const Row rows[] = {
      {"revision and carriage return", "1.96\r", u"1.96"},
      {"control byte first", "\r1.96", u""},
      {"nothing", "", u""},
      {"bytes above 0x7F as Latin-1", "\xE9\xFF" "A\n", u"\u00e9\u00ffA"},
      {"no terminator within 20 bytes", std::string(20, 'A'), std::u16string(19, u'A')},
  };
  for (const Row& row : rows) {
    std::string buffer = row.bytes;
    // Padding with zero bytes, which count as control bytes, ends each shorter row right after its
    // own bytes.
    buffer.resize(kAnswerBufferSize, '\0');
    EXPECT_EQ(AnswerText(reinterpret_cast<const uint8_t*>(buffer.data()), buffer.size()), row.text)
        << row.name;
  }
  // Only the length passed is read, so 'C' is never reached.
  const uint8_t three[3] = {'A', 'B', 'C'};
  EXPECT_EQ(AnswerText(three, 2), u"AB");
}

TEST(TransferPlan, BlockSize) {
  struct Row {
    PortKind kind;
    int32_t xonXoff;
    int speedIndex;
    size_t blockSize;
  };
  // As the rows expect, a serial port gets 20000 only with XON/XOFF set and a speed index of 3 or
  // more. A driver port gets 20000 whenever XON/XOFF is set. USB print and network ports always
  // get 20000, and a parallel port gets 1000 even with XON/XOFF.
  const Row rows[] = {
      {PortKind::Serial, 1, 3, 20000},   {PortKind::Serial, 1, 5, 20000},
      {PortKind::Serial, 1, 2, 1000},    {PortKind::Serial, 0, 5, 1000},
      {PortKind::Parallel, 1, 0, 1000},  {PortKind::Driver, 1, 4, 20000},
      {PortKind::Driver, 0, 4, 1000},    {PortKind::UsbPrint, 0, 0, 20000},
      {PortKind::Network, 0, 0, 20000},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(BlockSizeFor(row.kind, row.xonXoff, row.speedIndex), row.blockSize)
        << "kind " << static_cast<int>(row.kind) << " xon " << row.xonXoff << " index " << row.speedIndex;
  }
}

TEST(TransferPlan, OnlyCapitalComNamesSwitchSpeed) {
  EXPECT_TRUE(NameIsComPort(u"COM1"));
  EXPECT_TRUE(NameIsComPort(u"COM12:"));
  EXPECT_FALSE(NameIsComPort(u"com1"));
  EXPECT_FALSE(NameIsComPort(u"Com1"));
  // Anything before "COM", such as a device-namespace prefix, fails, and so does any other letter
  // case.
  EXPECT_FALSE(NameIsComPort(u"\\\\.\\COM1"));
  EXPECT_FALSE(NameIsComPort(u"USB001"));
}

TEST(TransferPlan, SpeedIndexOutsideTheTableMeansNoSwitch) {
  // Index 6 already falls outside; each of these values gives index 0 and no command.
  for (int32_t index : {-1, 6, 255, INT32_MIN}) {
    EXPECT_EQ(EffectiveSpeedIndex(index), 0) << index;
    EXPECT_FALSE(SpeedChangeCommand(index).has_value()) << index;
  }
  // Index 0 means no switch, so it has no command either.
  EXPECT_FALSE(SpeedChangeCommand(0).has_value());
}

TEST(TransferPlan, ProgressTextShowsAStarPerPercentUpTo100) {
  EXPECT_EQ(ProgressText(0), u"Flash Update In Progress, 0% Complete \r\n");
  EXPECT_EQ(ProgressText(40), u"Flash Update In Progress, 40% Complete \r\n" + std::u16string(40, u'*'));
  EXPECT_EQ(ProgressText(100), u"Flash Update In Progress, 100% Complete \r\n" + std::u16string(100, u'*'));
  // Past 100 the percentage is still printed, but no stars follow.
  EXPECT_EQ(ProgressText(101), u"Flash Update In Progress, 101% Complete \r\n");
}

}  // namespace
