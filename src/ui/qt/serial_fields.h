#pragma once
// The choices of the serial port settings dialog, read from and written into the 52-byte
// serial configuration record.
#include <cstdint>

#include "settings/settings_store.h"

enum class FlowControl { XonXoff, Hardware, None };

struct SerialFields {
  uint32_t baud = 9600;
  uint32_t dataBits = 8;  // 5..8
  uint32_t parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
  uint32_t stopBits = 0;  // 0 one, 1 one and a half, 2 two
  FlowControl flow = FlowControl::None;
  bool operator==(const SerialFields&) const = default;
};

SerialFields ReadSerialFields(const CommConfigBytes& record);
// Changes only what the fields stand for; the rest of the record stays as it was.
void WriteSerialFields(const SerialFields& fields, CommConfigBytes& record);
