#pragma once
// SHA-256 (FIPS 180-4), fed in pieces, for the digest of the boot file in the event stream.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
 public:
  void Update(const uint8_t* bytes, size_t size);
  // Lower-case hex of the digest; the object is spent afterwards.
  std::string FinishHex();

 private:
  void Block(const uint8_t* block);

  std::array<uint32_t, 8> state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<uint8_t, 64> pending_{};
  size_t pendingSize_ = 0;
  uint64_t length_ = 0;
};
