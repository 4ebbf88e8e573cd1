/*
 * Reads and writes the integer fields of a fixed-size byte record through an offset and a size,
 * least significant byte first. The flag word and the DTR and RTS modes inside it are handled
 * through masks and shifts. DefaultCommConfig builds a record set to 9600 baud, 8 data bits, no
 * parity and one stop bit. ToSerialLine checks a record and turns it into a platform::SerialLine.
 */
#include "comm/comm_config.h"

#include "platform/port_device.h"

namespace commconfig {

uint32_t Get(const CommConfigBytes& record, Field field) {
  uint32_t value = 0;
  // Little-endian: the bytes 0x80, 0x25 in a two-byte field read as 0x2580, which is 9600.
  for (size_t i = 0; i < field.size; ++i) value |= uint32_t{record[field.offset + i]} << (8 * i);
  return value;
}

void Set(CommConfigBytes& record, Field field, uint32_t value) {
  // Bytes beyond the field's size are cut off from value.
  for (size_t i = 0; i < field.size; ++i) record[field.offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void SetDtrControl(CommConfigBytes& r, uint32_t mode) {
  // The mask drops any mode bits that would spill outside the DTR field; the other flags keep
  // their values.
  SetFlags(r, (Flags(r) & ~fDtrControl) | ((mode << kDtrShift) & fDtrControl));
}

void SetRtsControl(CommConfigBytes& r, uint32_t mode) {
  SetFlags(r, (Flags(r) & ~fRtsControl) | ((mode << kRtsShift) & fRtsControl));
}

void SetXonXoffParameters(CommConfigBytes& r, bool xonXoff) {
  // Turning XON/XOFF off zeroes the limits and the characters as well.
  Set(r, kXonLim, xonXoff ? kXonLimValue : 0);
  Set(r, kXoffLim, xonXoff ? kXoffLimValue : 0);
  Set(r, kXonChar, xonXoff ? kXonCharValue : 0);
  Set(r, kXoffChar, xonXoff ? kXoffCharValue : 0);
}

int32_t HandshakeFromFlags(const CommConfigBytes& r) {
  // CTS is checked first, so a record with both flags gives 2.
  if (HasFlag(r, fOutxCtsFlow)) return 2;
  if (HasFlag(r, fOutX)) return 1;
  return 0;
}

CommConfigBytes DefaultCommConfig() {
  // Zero-initialising means every field not set below reads as zero.
  CommConfigBytes r{};
  Set(r, kSize, kCommConfigSize);
  Set(r, kVersion, 1);
  Set(r, kDcbLength, kDcbSize);
  Set(r, kBaudRate, 9600);
  SetFlags(r, fBinary | (kControlOn << kDtrShift) | (kControlOn << kRtsShift));
  Set(r, kByteSize, 8);
  Set(r, kParity, 0);
  // Stop-bit code 0 means one stop bit.
  Set(r, kStopBits, 0);
  Set(r, kProviderSubType, 1);  // RS-232
  return r;
}

bool ToSerialLine(const CommConfigBytes& r, platform::SerialLine& line) {
  const uint32_t baud = Get(r, kBaudRate);
  const uint32_t dataBits = Get(r, kByteSize);
  const uint32_t parity = Get(r, kParity);
  const uint32_t stopBits = Get(r, kStopBits);
  // A rejected record leaves line as it was.
  if (baud == 0 || dataBits < 5 || dataBits > 8 || parity > 4 || stopBits > 2) return false;

  static constexpr platform::Parity kParities[] = {platform::Parity::None, platform::Parity::Odd,
                                                   platform::Parity::Even, platform::Parity::Mark,
                                                   platform::Parity::Space};
  line.baud = baud;
  line.dataBits = static_cast<uint8_t>(dataBits);
  // The check above keeps parity within the five entries of the table.
  line.parity = kParities[parity];
  // A line cannot send one and a half stop bits; two is the closer safe choice.
  line.twoStopBits = stopBits != 0;
  line.ctsRtsFlow = HasFlag(r, fOutxCtsFlow);
  line.xonOutput = HasFlag(r, fOutX);
  line.xonInput = HasFlag(r, fInX);
  const uint32_t dtr = DtrControl(r);
  const uint32_t rts = RtsControl(r);
  // Handshake modes start with the line raised; RTS toggle rests low between transmissions.
  line.dtrOn = dtr == kControlOn || dtr == kControlHandshake;
  line.rtsOn = rts == kControlOn || rts == kControlHandshake;
  return true;
}

}  // namespace commconfig
