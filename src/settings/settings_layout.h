#pragma once
// The settings file's byte layout: little-endian 32-bit words; texts and later fields carry a
// length word in bytes. Every reader stays inside the file whatever a length word says.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/text.h"

namespace settings_layout {

inline constexpr size_t kWord = 4;
// Version, Stamp1, Stamp2, then length-prefixed fields: 3 integers (4+4 each), CommConfig
// (4+52), NetworkPorts (4+255); the two texts add 4 + their byte lengths.
inline constexpr size_t kFixedSize = 3 * kWord + 3 * (kWord + 4) + (kWord + 52) + (kWord + 255) + 2 * kWord;
static_assert(kFixedSize == 359, "359 bytes besides the two texts");

inline size_t FileSize(size_t filePathUnits, size_t portNameUnits) {
  return kFixedSize + 2 * (filePathUnits + 1) + 2 * (portNameUnits + 1);
}

// The two texts are a path and a port name; no system takes a longer path than 32767 UTF-16
// units, so a larger file is damaged and is never read whole into memory.
inline constexpr size_t kMaxTextUnits = 32767;
inline constexpr size_t kMaxFileSize = kFixedSize + 2 * 2 * (kMaxTextUnits + 1);
static_assert(kMaxFileSize == 131431);

inline void PutWord(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline void PutText(std::string& out, const Text& text) {
  PutWord(out, static_cast<uint32_t>(2 * text.size() + 2));
  for (char16_t unit : text) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  out.push_back('\0');
  out.push_back('\0');
}

inline void PutInteger(std::string& out, int32_t value) {
  PutWord(out, 4);
  PutWord(out, static_cast<uint32_t>(value));
}

inline void PutBlock(std::string& out, const uint8_t* bytes, size_t size) {
  PutWord(out, static_cast<uint32_t>(size));
  out.append(reinterpret_cast<const char*>(bytes), size);
}

// UTF-16LE units up to the first 0x0000 unit, or all whole units of the span.
inline Text TextUpToTerminator(const uint8_t* bytes, size_t size) {
  Text text;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Word(uint32_t& value) {
    if (!Fits(kWord)) return false;
    value = WordAt(cursor_);
    cursor_ += kWord;
    return true;
  }

  bool TextField(Text& text) {
    uint32_t length = 0;
    if (!Fits(kWord)) return false;
    length = WordAt(cursor_);
    if (!Fits(kWord + uint64_t{length})) return false;
    text = TextUpToTerminator(data_ + cursor_ + kWord, length);
    cursor_ += kWord + length;
    return true;
  }

  // The value is the first four bytes after the length word, whatever the length says.
  bool IntegerField(int32_t& value) {
    if (!Fits(kWord)) return false;
    const uint32_t length = WordAt(cursor_);
    if (!Fits(kWord + 4) || !Fits(kWord + uint64_t{length})) return false;
    value = static_cast<int32_t>(WordAt(cursor_ + kWord));
    cursor_ += kWord + length;
    return true;
  }

  // A block whose length word must be exactly its size.
  bool BlockField(uint8_t* out, size_t size) {
    if (!Fits(kWord) || WordAt(cursor_) != size || !Fits(kWord + size)) return false;
    for (size_t i = 0; i < size; ++i) out[i] = data_[cursor_ + kWord + i];
    cursor_ += kWord + size;
    return true;
  }

  bool AtEnd() const { return cursor_ == size_; }

 private:
  bool Fits(uint64_t bytes) const { return uint64_t{cursor_} + bytes <= size_; }
  uint32_t WordAt(size_t at) const {
    return uint32_t{data_[at]} | uint32_t{data_[at + 1]} << 8 | uint32_t{data_[at + 2]} << 16 |
           uint32_t{data_[at + 3]} << 24;
  }

  const uint8_t* data_;
  size_t size_;
  size_t cursor_ = 0;
};

}  // namespace settings_layout
