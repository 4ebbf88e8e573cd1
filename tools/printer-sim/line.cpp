/*
 * Helpers for serial line settings: the bits one byte takes on the wire, a short text form, and
 * the baud a speed-change code asks for.
 */
#include "printer_sim.h"

namespace sim {

int BitsPerByte(const LineSettings& line) {
  // One start bit, the data bits, a parity bit if any, and the stop bits: 8N1 gives 1+8+0+1 = 10.
  return 1 + line.data_bits + (line.parity == 'N' ? 0 : 1) + line.stop_bits;
}

std::string Describe(const LineSettings& line) {
  std::string text = std::to_string(line.baud) + " " + std::to_string(line.data_bits) +
                     line.parity + std::to_string(line.stop_bits);
  if (line.ixon) text += " xon";
  if (line.ixoff) text += " xoff";
  if (line.crtscts) text += " rtscts";
  return text;
}

// Any code not listed gives 0.
uint32_t BaudForSpeedCode(uint8_t code) {
  switch (code) {
    case 0x26: return 38400;
    case 0x39: return 57600;
    case 0x73: return 115200;
    case 0xE6: return 230400;
    case 0x2E: return 460800;
    default: return 0;
  }
}

}  // namespace sim
