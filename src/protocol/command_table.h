#pragma once
// Every byte sequence the program sends to a printer in Download Mode, and the line setups
// and time-outs each conversation runs with. Nothing frames a command: the bytes below go
// out exactly as listed, one command per write.
#include <array>
#include <cstdint>
#include <optional>

// --- commands
inline constexpr std::array<uint8_t, 3> kBootLoaderRevisionQuery{0x00, 0x02, 0x42};  // NUL STX 'B'
inline constexpr std::array<uint8_t, 2> kFlashIdQuery{0x02, 0x45};                   // STX 'E'
inline constexpr std::array<uint8_t, 2> kFirmwareRevisionQuery{0x02, 0x4B};          // STX 'K'
inline constexpr uint8_t kSpeedChangePrefix[2] = {0x02, 0x48};                       // STX 'H', then the speed byte
inline constexpr std::array<uint8_t, 2> kRevisionQuery{0x05, 0x15};
// Sent by the command line's reset action: three escape groups that make the boot loader
// restart, then 0xFF.
inline constexpr std::array<uint8_t, 14> kResetSequence{0x1B, 0x79, 0x02, 0x1B, 0x79, 0x08, 0x1B,
                                                        0x7E, 0x7E, 0x01, 0x1B, 0x7E, 0x78, 0xFF};

// --- line speeds
// Every conversation with the boot loader starts at this setup; only the speed change
// leaves it.
inline constexpr char16_t kDownloadModeLineSetup[] = u"baud=19200 parity=N data=8 stop=2";

struct SpeedStep {
  uint8_t speedByte;  // 0: no switch
  uint32_t baud;
  const char16_t* lineSetup;
};

// Indexed by SettingsStore::SpeedIndex (the "Serial Performance" slider).
inline constexpr std::array<SpeedStep, 6> kSpeedSteps{{
    {0x00, 19200, kDownloadModeLineSetup},
    {0x26, 38400, u"baud=38400 parity=N data=8 stop=2"},
    {0x39, 57600, u"baud=57600 parity=N data=8 stop=2"},
    {0x73, 115200, u"baud=115200 parity=N data=8 stop=2"},
    {0xE6, 230400, u"baud=230400 parity=N data=8 stop=2"},
    {0x2E, 460800, u"baud=460800 parity=N data=8 stop=2"},
}};

// The speed index actually used: a stored value outside the table means no switch.
int EffectiveSpeedIndex(int32_t storedIndex);
// The 3-byte speed-change command for an index with a switch (1-5); nothing otherwise.
std::optional<std::array<uint8_t, 3>> SpeedChangeCommand(int32_t speedIndex);

// --- time-outs (IOComm::SetTimeouts: total milliseconds, plus milliseconds per byte)
struct CommandTimeouts {
  uint32_t constant;
  uint32_t perByte;
};
inline constexpr CommandTimeouts kQueryTimeouts{3500, 50};       // information and revision queries
inline constexpr CommandTimeouts kDownloadTimeouts{10000, 130};  // start check, speed change, image
inline constexpr CommandTimeouts kDriverTimeouts{500, 10};       // every query on a driver port

// --- answers
inline constexpr size_t kAnswerBufferSize = 100;  // information query and start check
inline constexpr int32_t kQueryAnswerMax = 20;
inline constexpr size_t kInfoTextMax = 19;  // characters an information field holds
inline constexpr size_t kRevisionBufferSize = 1000;
inline constexpr int32_t kRevisionAnswerMax = 320;

// The firmware revision's follow-up read lands behind at most 4 bytes of the first read.
static_assert(4 + kQueryAnswerMax <= kAnswerBufferSize, "room for the follow-up read");
