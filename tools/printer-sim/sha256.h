#pragma once
// Incremental SHA-256 (FIPS 180-4). The sim keeps its own so that it shares nothing with
// the program it checks.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

class Sha256 {
 public:
  Sha256();
  void Update(std::string_view bytes);
  // Finishes the digest; the object is reset afterwards.
  std::array<uint8_t, 32> Finish();
  std::string FinishHex();

 private:
  void Reset();
  void Compress(const uint8_t* block);

  std::array<uint32_t, 8> state_{};
  std::array<uint8_t, 64> buffer_{};
  size_t buffered_ = 0;
  uint64_t total_bytes_ = 0;
};

}  // namespace sim
