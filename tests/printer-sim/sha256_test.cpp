#include "sha256.h"

#include <gtest/gtest.h>

#include "printer_sim.h"

namespace {

struct Vector {
  std::string input;
  const char* digest;
};

const Vector kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    // Two blocks: the padding no longer fits behind the message.
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, KnownVectors) {
  for (const Vector& vector : kVectors) {
    EXPECT_EQ(sim::Sha256Hex(vector.input), vector.digest) << "input of " << vector.input.size() << " bytes";
  }
}

// The sim hashes the image read by read; every way of cutting it must give the same digest.
TEST(Sha256, PiecewiseEqualsWhole) {
  std::string input;
  for (int i = 0; i < 1000; ++i) input += char(i * 7);
  for (size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 200u}) {
    sim::Sha256 sha;
    for (size_t at = 0; at < input.size(); at += piece) sha.Update(std::string_view(input).substr(at, piece));
    EXPECT_EQ(sha.FinishHex(), sim::Sha256Hex(input)) << "pieces of " << piece;
  }
}

}  // namespace
