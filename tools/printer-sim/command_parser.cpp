/*
 * Matches incoming bytes against a fixed table of boot-loader command patterns, holding them in
 * pending_ while they still begin some pattern. A byte that completes a pattern yields that
 * command and clears the hold. A byte that leaves the held bytes matching no pattern hands all of
 * them back as the start of an image.
 */
#include "command_parser.h"

#include <string_view>

namespace sim {
namespace {

constexpr int kAnyByte = -1;

struct Pattern {
  Command command;
  int bytes[14];
  size_t length;
};

constexpr Pattern kPatterns[] = {
    {Command::kBootLoaderRevQuery, {0x00, 0x02, 0x42}, 3},
    {Command::kFlashIdQuery, {0x02, 0x45}, 2},
    {Command::kFirmwareRevQuery, {0x02, 0x4B}, 2},
    {Command::kSpeedChange, {0x02, 0x48, kAnyByte}, 3},
    {Command::kRevisionQuery, {0x05, 0x15}, 2},
    {Command::kReset, {0x1B, 0x79, 0x02, 0x1B, 0x79, 0x08, 0x1B, 0x7E, 0x7E, 0x01, 0x1B, 0x7E, 0x78, 0xFF}, 14},
};

// A prefix test: input longer than the pattern never matches, and kAnyByte accepts any value at
// its position.
bool StartsPattern(std::string_view bytes, const Pattern& pattern) {
  if (bytes.size() > pattern.length) return false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (pattern.bytes[i] != kAnyByte && pattern.bytes[i] != static_cast<unsigned char>(bytes[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

CommandParser::Step CommandParser::Feed(uint8_t byte) {
  pending_ += char(byte);
  Step step;
  bool prefix_of_some = false;
  for (const Pattern& pattern : kPatterns) {
    if (!StartsPattern(pending_, pattern)) continue;
    if (pending_.size() == pattern.length) {
      step.command = pattern.command;
      // The last byte of the speed-change pattern is the wildcard, so it carries the speed code.
      if (pattern.command == Command::kSpeedChange) step.speed_code = byte;
      pending_.clear();
      return step;
    }
    prefix_of_some = true;
  }
  // This byte is included, so for example 0x02 followed by 0x99 returns both bytes as image.
  if (!prefix_of_some) step.image_start = TakePending();
  return step;
}

std::string CommandParser::TakePending() {
  std::string bytes;
  bytes.swap(pending_);
  return bytes;
}

}  // namespace sim
