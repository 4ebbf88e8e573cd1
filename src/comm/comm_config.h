#pragma once
// The 52-byte serial configuration record (COMMCONFIG) with its 28-byte DCB, as it lives in
// IOComm and, byte for byte, in the settings file. Little-endian on every host.
#include <cstddef>
#include <cstdint>

#include "settings/settings_store.h"

namespace platform {
struct SerialLine;
}

namespace commconfig {

struct Field {
  size_t offset;
  size_t size;
};

// The record, field by field, in order.
inline constexpr Field kSize{0, 4};           // dwSize
inline constexpr Field kVersion{4, 2};        // wVersion
inline constexpr Field kReserved{6, 2};       // wReserved
inline constexpr Field kDcbLength{8, 4};      // DCB starts here
inline constexpr Field kBaudRate{12, 4};
inline constexpr Field kFlags{16, 4};
inline constexpr Field kDcbReserved{20, 2};
inline constexpr Field kXonLim{22, 2};
inline constexpr Field kXoffLim{24, 2};
inline constexpr Field kByteSize{26, 1};
inline constexpr Field kParity{27, 1};
inline constexpr Field kStopBits{28, 1};
inline constexpr Field kXonChar{29, 1};
inline constexpr Field kXoffChar{30, 1};
inline constexpr Field kErrorChar{31, 1};
inline constexpr Field kEofChar{32, 1};
inline constexpr Field kEvtChar{33, 1};
inline constexpr Field kDcbReserved1{34, 2};  // DCB ends after this
inline constexpr Field kProviderSubType{36, 4};
inline constexpr Field kProviderOffset{40, 4};
inline constexpr Field kProviderSize{44, 4};
inline constexpr Field kProviderData{48, 2};
inline constexpr Field kPadding{50, 2};

inline constexpr Field kLayout[] = {
    kSize,     kVersion,  kReserved,  kDcbLength, kBaudRate,    kFlags,        kDcbReserved,
    kXonLim,   kXoffLim,  kByteSize,  kParity,    kStopBits,    kXonChar,      kXoffChar,
    kErrorChar, kEofChar, kEvtChar,   kDcbReserved1, kProviderSubType, kProviderOffset,
    kProviderSize, kProviderData, kPadding};

constexpr bool FieldsTile() {
  size_t next = 0;
  for (const Field& f : kLayout) {
    if (f.offset != next) return false;
    next += f.size;
  }
  return next == kCommConfigSize;
}
static_assert(FieldsTile(), "fields must follow each other without gaps");
static_assert(kCommConfigSize == 52);

inline constexpr uint32_t kDcbSize = 28;
static_assert(kDcbReserved1.offset + kDcbReserved1.size - kDcbLength.offset == kDcbSize);

// Bits of the flag word.
inline constexpr uint32_t fBinary = 1u << 0;
inline constexpr uint32_t fParity = 1u << 1;
inline constexpr uint32_t fOutxCtsFlow = 1u << 2;
inline constexpr uint32_t fOutxDsrFlow = 1u << 3;
inline constexpr uint32_t fDtrControlLow = 1u << 4;   // DTR on
inline constexpr uint32_t fDtrControlHigh = 1u << 5;  // DTR handshake
inline constexpr uint32_t fDtrControl = fDtrControlLow | fDtrControlHigh;
inline constexpr uint32_t fDsrSensitivity = 1u << 6;
inline constexpr uint32_t fTXContinueOnXoff = 1u << 7;
inline constexpr uint32_t fOutX = 1u << 8;
inline constexpr uint32_t fInX = 1u << 9;
inline constexpr uint32_t fErrorChar = 1u << 10;
inline constexpr uint32_t fNull = 1u << 11;
inline constexpr uint32_t fRtsControlLow = 1u << 12;   // RTS on
inline constexpr uint32_t fRtsControlHigh = 1u << 13;  // RTS handshake
inline constexpr uint32_t fRtsControl = fRtsControlLow | fRtsControlHigh;
inline constexpr uint32_t fAbortOnError = 1u << 14;

inline constexpr int kDtrShift = 4;
inline constexpr int kRtsShift = 12;
enum : uint32_t { kControlOff = 0, kControlOn = 1, kControlHandshake = 2, kControlToggle = 3 };

inline constexpr uint8_t kXonCharValue = 0x11;
inline constexpr uint8_t kXoffCharValue = 0x13;
inline constexpr uint16_t kXonLimValue = 256;
inline constexpr uint16_t kXoffLimValue = 100;

// Reads and writes one field of a record.
uint32_t Get(const CommConfigBytes& record, Field field);
void Set(CommConfigBytes& record, Field field, uint32_t value);

// The flag word and its parts.
inline uint32_t Flags(const CommConfigBytes& r) { return Get(r, kFlags); }
inline void SetFlags(CommConfigBytes& r, uint32_t flags) { Set(r, kFlags, flags); }
inline bool HasFlag(const CommConfigBytes& r, uint32_t bits) { return (Flags(r) & bits) != 0; }
inline void SetBits(CommConfigBytes& r, uint32_t bits) { SetFlags(r, Flags(r) | bits); }
inline void ClearBits(CommConfigBytes& r, uint32_t bits) { SetFlags(r, Flags(r) & ~bits); }
inline uint32_t DtrControl(const CommConfigBytes& r) { return (Flags(r) & fDtrControl) >> kDtrShift; }
inline uint32_t RtsControl(const CommConfigBytes& r) { return (Flags(r) & fRtsControl) >> kRtsShift; }
void SetDtrControl(CommConfigBytes& r, uint32_t mode);
void SetRtsControl(CommConfigBytes& r, uint32_t mode);

// XON/XOFF limits and characters: the XON/XOFF values, or all zero.
void SetXonXoffParameters(CommConfigBytes& r, bool xonXoff);

// The handshake mode the flag word stands for: 2 hardware (fOutxCtsFlow), 1 XON/XOFF (fOutX),
// 0 none.
int32_t HandshakeFromFlags(const CommConfigBytes& r);

// The port's default configuration: 9600 baud, 8 data bits, no parity, one stop bit, binary,
// DTR and RTS on, no flow control.
CommConfigBytes DefaultCommConfig();

// What termios is given for a record; false when the record names something a serial line
// cannot do (data bits outside 5..8, an unknown parity or stop-bit code, a speed of 0).
bool ToSerialLine(const CommConfigBytes& r, platform::SerialLine& line);

}  // namespace commconfig
