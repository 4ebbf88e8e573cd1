#include "command_parser.h"

#include <gtest/gtest.h>

#include "printer-sim/raw_client.h"

namespace {

using simtest::Bytes;
using sim::Command;

// Feeds bytes one by one and describes what came out: "boot", "flash", "firmware",
// "speed:73", "revision", "reset", "image:<hex of the bytes that began it>", "pending:<n>".
std::string Parse(const std::string& bytes) {
  sim::CommandParser parser;
  std::string out;
  for (char c : bytes) {
    auto step = parser.Feed(uint8_t(c));
    if (!out.empty() && (step.command || !step.image_start.empty())) out += " ";
    if (step.command) {
      switch (*step.command) {
        case Command::kBootLoaderRevQuery: out += "boot"; break;
        case Command::kFlashIdQuery: out += "flash"; break;
        case Command::kFirmwareRevQuery: out += "firmware"; break;
        case Command::kRevisionQuery: out += "revision"; break;
        case Command::kReset: out += "reset"; break;
        case Command::kSpeedChange: {
          char code[16];
          std::snprintf(code, sizeof code, "speed:%02X", step.speed_code);
          out += code;
          break;
        }
      }
    }
    if (!step.image_start.empty()) {
      out += "image:";
      for (unsigned char b : step.image_start) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", b);
        out += hex;
      }
      return out;  // the rest is image, not the parser's business
    }
  }
  if (parser.HasPending()) out += (out.empty() ? "" : " ") + std::string("pending:") + std::to_string(parser.TakePending().size());
  return out;
}

TEST(CommandParser, RecognisesEveryCommandAndStartsTheImageOnAnythingElse) {
  const std::string reset = Bytes({0x1B, 0x79, 0x02, 0x1B, 0x79, 0x08, 0x1B, 0x7E, 0x7E, 0x01, 0x1B, 0x7E, 0x78, 0xFF});
  struct Row {
    std::string bytes;
    std::string expected;
  } rows[] = {
      {Bytes({0x00, 0x02, 0x42}), "boot"},
      {Bytes({0x02, 0x45}), "flash"},
      {Bytes({0x02, 0x4B}), "firmware"},
      {Bytes({0x05, 0x15}), "revision"},
      {Bytes({0x02, 0x48, 0x73}), "speed:73"},
      {Bytes({0x02, 0x48, 0x02}), "speed:02"},  // any speed byte, even one that looks like STX
      {reset, "reset"},
      {Bytes({0x00, 0x02, 0x42, 0x02, 0x45, 0x02, 0x4B}), "boot flash firmware"},
      {Bytes({0x02, 0x45, 0x02, 0x45}), "flash flash"},
      {"X", "image:58"},
      {Bytes({0x02, 0x46}), "image:0246"},                   // STX then a byte no command has
      {Bytes({0x02, 0x45, 0x00, 0x02, 0x43}), "flash image:000243"},
      {reset.substr(0, 13) + "Z", "image:" "1B79021B79081B7E7E011B7E785A"},
      {Bytes({0x1B, 0x79}), "pending:2"},                    // a begun command waits for more
      {Bytes({0x42}), "image:42"},                           // "B" alone is not the query
  };
  for (const Row& row : rows) EXPECT_EQ(Parse(row.bytes), row.expected) << row.expected;
}

}  // namespace
