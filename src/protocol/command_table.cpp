/*
 * Picks a speed step from a stored index and builds the speed-change command for it. An index
 * outside kSpeedSteps falls back to step 0, which has no switch and produces no command.
 */
#include "protocol/command_table.h"

int EffectiveSpeedIndex(int32_t storedIndex) {
  // Both negative values and values past the end of the table (for example -1 or 6) fall back to
  // 0.
  if (storedIndex < 0 || storedIndex >= static_cast<int32_t>(kSpeedSteps.size())) return 0;
  return storedIndex;
}

std::optional<std::array<uint8_t, 3>> SpeedChangeCommand(int32_t speedIndex) {
  const int index = EffectiveSpeedIndex(speedIndex);
  // Step 0 stays at the Download-Mode speed, so no command is sent for it.
  if (index == 0) return std::nullopt;
  // Example: index 3 gives {0x02, 0x48, 0x73}, the switch to 115200 baud.
  return std::array<uint8_t, 3>{kSpeedChangePrefix[0], kSpeedChangePrefix[1],
                                kSpeedSteps[index].speedByte};
}
