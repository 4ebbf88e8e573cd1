/*
 * Checks the binary settings record that SettingsStore loads and saves: a fixed sequence of
 * fields, each text, integer and block preceded by a 32-bit little-endian length in bytes. The
 * tests either write images built with SettingsImage or read back what Save produced, then compare
 * bytes at known offsets or the getters' values. Load and Save take only the file name and resolve
 * it under the folder ScopedProgramData provides, while Parse takes bytes directly. Malformed or
 * cut images must fail without reading past their end, and fields not yet reached keep their
 * defaults.
 */
#include "settings/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "settings/settings_bytes.h"
#include "support/temp_dir.h"

namespace {

// Reads a little-endian word: bytes 63 00 00 01 give 0x01000063, the Version a first save writes.
// Each byte passes through uint8_t so that a char above 0x7F is not sign-extended into the higher
// bits.
uint32_t WordAt(const std::string& b, size_t at) {
  return uint32_t{static_cast<uint8_t>(b[at])} | uint32_t{static_cast<uint8_t>(b[at + 1])} << 8 |
         uint32_t{static_cast<uint8_t>(b[at + 2])} << 16 | uint32_t{static_cast<uint8_t>(b[at + 3])} << 24;
}

// What a store holds before any field is loaded; the rows below that stop short of a field expect
// these, such as SpeedIndex 3.
void ExpectDefaults(const SettingsStore& s) {
  EXPECT_EQ(s.GetFilePath(), u"");
  EXPECT_EQ(s.GetPortName(), u"");
  EXPECT_EQ(s.GetNoMessages(), 0);
  EXPECT_EQ(s.GetSpeedIndex(), 3);
  EXPECT_EQ(s.GetXonXoff(), 1);
  EXPECT_TRUE(s.CommConfigIsEmpty());
  EXPECT_EQ(s.NetworkPortsText(), u"");
}

// Nothing appears at the file's path before a save has written it whole: a run killed before
// its first save leaves no empty file behind.
TEST(SettingsFile, FirstRunCreatesTheFolderOnlyThenSavesDefaultsIn363Bytes) {
  ScopedProgramData data;
  SettingsStore store;
  // Load fails because no file exists, yet it has already made the Quillmor folder and no file, so
  // the first save is what creates the file.
  EXPECT_FALSE(store.Load(kSettingsFileName));
  ASSERT_TRUE(std::filesystem::is_directory(data.path() + "/Quillmor"));
  EXPECT_FALSE(std::filesystem::exists(data.SettingsFile()));
  ExpectDefaults(store);

  ASSERT_TRUE(store.Save(kSettingsFileName));
  const std::string b = ReadFileBytes(data.SettingsFile());
  // 363 = 12 header bytes + two empty texts of 4+2 + three integers of 4+4 + CommConfig 4+52 +
  // NetworkPorts 4+255.
  ASSERT_EQ(b.size(), 363u);
  // Text lengths count bytes including the two-byte terminator, so an empty text has length 2.
  struct Row {
    size_t offset;
    uint32_t value;
    const char* what;
  } rows[] = {
      {0, 0x01000063, "Version"},  {4, 0x01000563, "Stamp1"},     {8, 0x02150363, "Stamp2"},
      {12, 2, "L1"},               {16, 0, "FilePath terminator"}, {18, 2, "L2"},
      {22, 0, "PortName term."},   {24, 4, "NoMessages length"},   {28, 0, "NoMessages"},
      {32, 4, "SpeedIndex length"}, {36, 3, "SpeedIndex"},         {40, 4, "XonXoff length"},
      {44, 1, "XonXoff"},          {48, 52, "CommConfig length"},  {104, 255, "NetworkPorts length"},
  };
  for (const auto& row : rows) {
    // Rows whose name contains "term" are two-byte terminators; a whole word read there would run
    // into the next length, as offset 16 would into L2 at 18.
    if (std::string(row.what).find("term") != std::string::npos) {
      EXPECT_EQ(b[row.offset], 0) << row.what;
      EXPECT_EQ(b[row.offset + 1], 0) << row.what;
    } else {
      EXPECT_EQ(WordAt(b, row.offset), row.value) << row.what;
    }
  }
  // Both blocks are saved at full size, all zero, even when empty.
  EXPECT_EQ(b.substr(52, 52), std::string(52, '\0'));
  EXPECT_EQ(b.substr(108, 255), std::string(255, '\0'));
}

TEST(SettingsFile, RoundTripKeepsEveryFieldAndTheCarriedWords) {
  ScopedProgramData data;
  WriteFileBytes(data.SettingsFile(), SettingsImage::Valid().bytes);
  SettingsStore store;
  ASSERT_TRUE(store.Load(kSettingsFileName));
  // Load keeps Version and both stamps as read and Save writes them back, so the saved image
  // equals Valid() byte for byte.
  EXPECT_EQ(store.GetVersion(), 0x11111111u);
  EXPECT_EQ(store.GetStamp1(), 0x22222222u);
  EXPECT_EQ(store.GetStamp2(), 0x33333333u);
  EXPECT_EQ(store.GetFilePath(), u"C:\\fw\\a.bot");
  EXPECT_EQ(store.GetPortName(), u"COM4");
  EXPECT_EQ(store.GetNoMessages(), 1);
  EXPECT_EQ(store.GetSpeedIndex(), 5);
  EXPECT_EQ(store.GetXonXoff(), 0);
  uint8_t config[52];
  store.CopyCommConfigOut(config);
  EXPECT_EQ(config[0], 7);
  ASSERT_TRUE(store.Save(kSettingsFileName));
  EXPECT_EQ(ReadFileBytes(data.SettingsFile()), SettingsImage::Valid().bytes);
}

TEST(SettingsFile, TwelveCharacterPathHasLengthWord26AndNonAsciiSurvives) {
  ScopedProgramData data;
  SettingsStore store;
  store.SetFilePath(u"abcdefghijkl");
  store.SetPortName(u"\u00e9\u4e2d/COM1");
  ASSERT_TRUE(store.Save(kSettingsFileName));
  const std::string b = ReadFileBytes(data.SettingsFile());
  // 26 = 12 UTF-16 units of 2 bytes plus the 2-byte terminator.
  EXPECT_EQ(WordAt(b, 12), 26u);
  // 359 is the default 363 without its two empty texts' terminators; the port is 7 units plus
  // terminator, 8 × 2 bytes.
  EXPECT_EQ(b.size(), 359u + 26u + 2u * 8u);
  SettingsStore again;
  ASSERT_TRUE(again.Load(kSettingsFileName));
  EXPECT_EQ(again.GetFilePath(), u"abcdefghijkl");
  EXPECT_EQ(again.GetPortName(), u"\u00e9\u4e2d/COM1");
}

// Each row: an image and what must hold after Load (which must never read past the end).
TEST(SettingsFile, MalformedFilesFailWithoutReadingPastTheEnd) {
  // expectedResult is Load's answer; the other fields show which fields were applied before the
  // failure was found.
  struct Row {
    const char* name;
    SettingsImage image;
    bool expectedResult;
    Text expectedPort;
    int32_t expectedSpeed;
    bool commConfigApplied;
  };
  auto upTo = [](auto build) {
    SettingsImage s;
    build(s);
    return s;
  };
  // Version, two stamps and both texts, shared by most rows.
  const auto header = [](SettingsImage& s) {
    s.Word(0).Word(1).Word(2).TextField(u"f").TextField(u"COM9");
  };
  std::vector<Row> rows = {
      {"valid, Version 0", upTo([&](SettingsImage& s) {
         header(s);
         s.Integer(0).Integer(2).Integer(1).Block(52, 52, 1).Block(255, 255, 0);
       }), true, u"COM9", 2, true},
      {"one extra byte", upTo([&](SettingsImage& s) {
         header(s);
         // Every field reads correctly but one byte remains: Load fails yet keeps what it took,
         // speed 2 and CommConfig included.
         s.Integer(0).Integer(2).Integer(1).Block(52, 52, 1).Block(255, 255, 0).Raw("x");
       }), false, u"COM9", 2, true},
      {"CommConfig length 51", upTo([&](SettingsImage& s) {
         header(s);
         // Block's first argument is the length word and its second the bytes that follow, as the
         // row names show: CommConfig length 51 is refused and not applied, though the integers
         // before it are.
         s.Integer(0).Integer(2).Integer(1).Block(51, 52, 1).Block(255, 255, 0);
       }), false, u"COM9", 2, false},
      {"NetworkPorts length 254", upTo([&](SettingsImage& s) {
         header(s);
         // A NetworkPorts length other than 255 fails; the CommConfig read before it stays
         // applied.
         s.Integer(0).Integer(2).Integer(1).Block(52, 52, 1).Block(254, 255, 0);
       }), false, u"COM9", 2, true},
      {"integer with length 8 skips 8", upTo([&](SettingsImage& s) {
         header(s);
         // A speed field of length 8 takes its first word, 4, and skips the other four bytes, so
         // XonXoff is read from the right place and Load succeeds.
         s.Integer(0).Word(8).Word(4).Word(0xdead).Integer(1).Block(52, 52, 1).Block(255, 255, 0);
       }), true, u"COM9", 4, true},
      {"text length runs past the end", upTo([&](SettingsImage& s) {
         // A length of 0xFFFFFFF0 with two bytes behind it is refused before any text is taken, so
         // the port stays empty and the speed 3.
         s.Word(0).Word(1).Word(2).Word(0xFFFFFFF0).Raw("ab");
       }), false, u"", 3, false},
      {"integer length runs past the end", upTo([&](SettingsImage& s) {
         header(s);
         // The length 0x7FFFFFFF passes the end, so the word 2 behind it is not taken as the
         // speed.
         s.Integer(0).Word(0x7FFFFFFF).Word(2);
       }), false, u"COM9", 3, false},
      {"integer length 0 with value at the very end", upTo([&](SettingsImage& s) {
         header(s);
         // The length word 0 ends the image and no value follows, so SpeedIndex keeps its default
         // 3.
         s.Integer(0).Word(0);
       }), false, u"COM9", 3, false},
      {"three bytes only", upTo([](SettingsImage& s) { s.Raw("abc"); }), false, u"", 3, false},
  };
  for (auto& row : rows) {
    ScopedProgramData data;
    WriteFileBytes(data.SettingsFile(), row.image.bytes);
    SettingsStore store;
    EXPECT_EQ(store.Load(kSettingsFileName), row.expectedResult) << row.name;
    EXPECT_EQ(store.GetPortName(), row.expectedPort) << row.name;
    EXPECT_EQ(store.GetSpeedIndex(), row.expectedSpeed) << row.name;
    EXPECT_EQ(!store.CommConfigIsEmpty(), row.commConfigApplied) << row.name;
  }
}

TEST(SettingsFile, EveryTruncationOfAValidFileFailsAndKeepsLaterDefaults) {
  const std::string full = SettingsImage::Valid().bytes;
  // n runs up to one byte short of the whole image; NetworkPorts is the last field, so no cut
  // image may fill it.
  for (size_t n = 0; n < full.size(); ++n) {
    SettingsStore store;
    const std::string cut = full.substr(0, n);
    EXPECT_FALSE(store.Parse(reinterpret_cast<const uint8_t*>(cut.data()), cut.size())) << n;
    EXPECT_EQ(store.NetworkPortsText(), u"") << n;
  }
}

TEST(SettingsFile, TextWithoutTerminatorTakesWholeUnitsAndOddLengthIsSkippedExactly) {
  SettingsImage s;
  // FilePath length 5 holds A and B as whole UTF-16 units and a fifth byte that makes none: the
  // text is AB, and the reader moves 5 bytes from offset 16 to 21, where P's length is.
  s.Word(0).Word(0).Word(0).Word(5).Raw(std::string("A\0B\0C", 5)).TextField(u"P");
  s.Integer(0).Integer(1).Integer(1).Block(52, 52, 0).Block(255, 255, 0);
  SettingsStore store;
  EXPECT_TRUE(store.Parse(reinterpret_cast<const uint8_t*>(s.bytes.data()), s.bytes.size()));
  EXPECT_EQ(store.GetFilePath(), u"AB");
  EXPECT_EQ(store.GetPortName(), u"P");
}

TEST(SettingsFile, NetworkPortsTextNeverReadsPastTheField) {
  SettingsStore store;
  uint8_t full[255];
  // 255 bytes of x,0 pairs give 127 whole units, no terminator and one byte over; the text stops
  // at the field's end.
  for (size_t i = 0; i < 255; ++i) full[i] = (i % 2 == 0) ? 'x' : 0;
  store.CopyNetworkPortsIn(full);
  EXPECT_EQ(store.NetworkPortsText(), Text(127, u'x'));
}

TEST(SettingsFile, SymlinkAtTheSettingsPathIsNeitherReadNorWrittenThrough) {
  ScopedProgramData data;
  TempDir elsewhere;
  const std::string target = elsewhere / "victim";
  const std::string victim = SettingsImage::Valid().bytes;
  WriteFileBytes(target, victim);
  std::filesystem::create_directories(data.path() + "/Quillmor");
  std::filesystem::create_symlink(target, data.SettingsFile());

  SettingsStore store;
  // Load refuses the link at the settings path: it fails and takes nothing from the target.
  EXPECT_FALSE(store.Load(kSettingsFileName));
  EXPECT_EQ(store.GetPortName(), u"");
  store.SetPortName(u"COM1");
  // Save puts a regular file where the link was, leaving the target's bytes unchanged.
  ASSERT_TRUE(store.Save(kSettingsFileName));
  EXPECT_EQ(ReadFileBytes(target), victim);
  EXPECT_FALSE(std::filesystem::is_symlink(data.SettingsFile()));
}

TEST(SettingsFile, SaveReplacesTheFileWholeAndLeavesNoTemporaryFiles) {
  ScopedProgramData data;
  SettingsStore store;
  store.SetFilePath(Text(300, u'a'));
  ASSERT_TRUE(store.Save(kSettingsFileName));
  store.SetFilePath(u"short");
  ASSERT_TRUE(store.Save(kSettingsFileName));
  // 359 + 12 + 2: five units and terminator plus the empty port's terminator; a file overwritten
  // in place would keep the 300-unit path's longer tail.
  EXPECT_EQ(std::filesystem::file_size(data.SettingsFile()), 359u + 12u + 2u);
  size_t entries = 0;
  // Only the settings file remains, so nothing written while saving is left behind.
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(data.path() + "/Quillmor")) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(SettingsFile, UnwritableFolderFails) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  ScopedProgramData data;
  // Without write permission no Quillmor folder can be made, so both Load and Save fail.
  ASSERT_EQ(chmod(data.path().c_str(), 0555), 0);
  SettingsStore store;
  EXPECT_FALSE(store.Load(kSettingsFileName));
  EXPECT_FALSE(store.Save(kSettingsFileName));
  chmod(data.path().c_str(), 0755);
}

// Unlike the first run, where the PROGRAMDATA folder existed, a missing one is not created: both
// calls fail.
TEST(SettingsFile, MissingApplicationDataFolderFails) {
  TempDir dir;
  ScopedEnv env("PROGRAMDATA", dir / "does-not-exist");
  SettingsStore store;
  EXPECT_FALSE(store.Load(kSettingsFileName));
  EXPECT_FALSE(store.Save(kSettingsFileName));
}

}  // namespace
