/*
 * Turns a port's kind and name and the chosen speed into download settings: block size, final
 * pause and the progress line.
 */
#include "protocol/transfer_plan.h"

#include "protocol/protocol_texts.h"

namespace {
constexpr int kFastSpeedIndex = 3;
constexpr uint64_t kMostStars = 100;
}  // namespace

bool NameIsComPort(const Text& portName) { return portName.starts_with(u"COM"); }

size_t BlockSizeFor(PortKind kind, int32_t xonXoff, int speedIndex) {
  // XON/XOFF on at speed index 3 or above gives 20000. USB print and network ports give 20000 at
  // any speed. A port of neither kind at index 5 with XON/XOFF off gives 1000.
  if ((xonXoff != 0 && speedIndex >= kFastSpeedIndex) || kind == PortKind::UsbPrint ||
      kind == PortKind::Network) {
    return kBlockBufferSize;
  }
  return kSmallBlockSize;
}

uint32_t FinalPauseMs(PortKind kind) { return kind == PortKind::Network ? 10000 : 5000; }

Text ProgressText(uint64_t percent) {
  Text text = kTextProgressHead + DecimalText(static_cast<int64_t>(percent)) + kTextProgressTail;
  // 40 gives 40 stars. 150 keeps its number in the text but gets no stars.
  if (percent <= kMostStars) text.append(static_cast<size_t>(percent), u'*');
  return text;
}
