#pragma once
// Recognises the boot loader's commands byte by byte while the sim is in command state.
#include <cstdint>
#include <optional>
#include <string>

namespace sim {

enum class Command {
  kBootLoaderRevQuery,
  kFlashIdQuery,
  kFirmwareRevQuery,
  kSpeedChange,
  kRevisionQuery,
  kReset,
};

class CommandParser {
 public:
  struct Step {
    std::optional<Command> command;  // completed by this byte
    uint8_t speed_code = 0;          // for kSpeedChange
    std::string image_start;         // non-empty: these bytes (held ones and this one) begin the image
  };

  Step Feed(uint8_t byte);
  // Bytes of a command begun but not completed; they become image when the line goes quiet.
  bool HasPending() const { return !pending_.empty(); }
  std::string TakePending();

 private:
  std::string pending_;
};

}  // namespace sim
