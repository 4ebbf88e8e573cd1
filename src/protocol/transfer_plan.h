#pragma once
// The rules that shape a download: which ports switch speed, block sizes, the final pause,
// the progress text.
#include <cstddef>
#include <cstdint>

#include "comm/io_comm.h"
#include "common/text.h"

inline constexpr size_t kBlockBufferSize = 20000;
inline constexpr size_t kSmallBlockSize = 1000;

// The speed switch and the boot-loader warning are for names beginning with capital "COM"
// only: "com1" and "\\.\COM1" are serial ports too, but the boot loader is left at 19200.
bool NameIsComPort(const Text& portName);

// 20000-byte blocks with XON/XOFF from 115200 baud up, and on USB and network ports, where
// nothing paces a byte at a time; 1000 otherwise.
size_t BlockSizeFor(PortKind kind, int32_t xonXoff, int speedIndex);

// The printer needs longer to settle behind a network interface.
uint32_t FinalPauseMs(PortKind kind);

// "Flash Update In Progress, N% Complete \r\n" and one star per percent (none past 100).
Text ProgressText(uint64_t percent);
