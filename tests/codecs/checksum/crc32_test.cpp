/*
 * Tests the CRC-32 update functions, which return a state that is not finished: xoring it with
 * kCrcInit gives the published value. It checks the check value, that a zero or negative length
 * leaves the state alone, that each kernel present on the machine matches a byte-at-a-time
 * reference across many offsets, lengths and start states, and that chained partial updates equal
 * one update.
 */
#include "codecs/checksum/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codecs/checksum/crc32_folding.h"

namespace nq::codecs {
namespace {

// The reference applies CrcStep to one byte at a time, which is the table method that every kernel
// must reproduce.
std::uint32_t BytewiseCrc(const std::uint8_t* p, std::size_t n, std::uint32_t state) {
  for (std::size_t i = 0; i < n; ++i) state = CrcStep(state, p[i]);
  return state;
}

TEST(Crc32, CheckValueOfTheNineDigits) {
  const char digits[] = "123456789";
  EXPECT_EQ(CrcUpdate32(digits, 9, kCrcInit) ^ kCrcInit, 0xCBF43926u);
  EXPECT_EQ(CrcUpdate32Portable(digits, 9, kCrcInit) ^ kCrcInit, 0xCBF43926u);
  // Crc32Of does the start and final xor itself, so no kCrcInit appears here.
  EXPECT_EQ(Crc32Of(digits, 9), 0xCBF43926u);
}

TEST(Crc32, LengthZeroOrNegativeLeavesTheState) {
  const std::uint8_t byte = 0x55;
  EXPECT_EQ(CrcUpdate32(&byte, 0, 0x12345678), 0x12345678u);
  EXPECT_EQ(CrcUpdate32(&byte, -5, 0x12345678), 0x12345678u);
}

// Every kernel must agree with the byte-wise table method at every length and alignment
// around its block sizes, and with any starting state.
TEST(Crc32, KernelsMatchTheTableMethod) {
  std::mt19937 rng(7);
  std::vector<std::uint8_t> data(5000);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  using Kernel = std::uint32_t (*)(const void*, std::size_t, std::uint32_t);
  std::vector<std::pair<const char*, Kernel>> kernels = {{"portable", CrcUpdate32Portable}};
  // Folding kernels join the list only where the CPU supports them; the portable one is always
  // tested.
  if (CrcFoldingClmulAvailable()) kernels.push_back({"clmul", CrcFoldClmul});
  if (CrcFoldingAvx512Available()) kernels.push_back({"avx512", CrcFoldAvx512});
  for (const auto& [name, kernel] : kernels) {
    // Offsets 0, 3, 6, 9, 12 and 15 move the start off any 16-byte alignment.
    for (std::size_t offset = 0; offset < 17; offset += 3) {
      for (std::size_t length = 0; length < 1100; ++length) {
        // A new random start state for each length shows that a kernel carries in any state, not
        // just kCrcInit.
        const std::uint32_t start = static_cast<std::uint32_t>(rng());
        ASSERT_EQ(kernel(data.data() + offset, length, start),
                  BytewiseCrc(data.data() + offset, length, start))
            << name << " offset " << offset << " length " << length;
      }
    }
    const std::uint32_t whole = kernel(data.data(), data.size(), kCrcInit);
    EXPECT_EQ(whole, BytewiseCrc(data.data(), data.size(), kCrcInit)) << name;
  }
}

TEST(Crc32, SplitUpdatesEqualOneUpdate) {
  std::vector<std::uint8_t> data(100000);
  std::mt19937 rng(3);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  const std::uint32_t whole =
      CrcUpdate32(data.data(), static_cast<std::int64_t>(data.size()), kCrcInit);
  std::uint32_t parts = kCrcInit;
  std::size_t pos = 0;
  // Piece sizes run 1, 4, 13, 40, 121, and so on; min trims the last piece to what is left.
  for (std::size_t step = 1; pos < data.size(); step = step * 3 + 1) {
    const std::size_t n = std::min(step, data.size() - pos);
    parts = CrcUpdate32(data.data() + pos, static_cast<std::int64_t>(n), parts);
    pos += n;
  }
  EXPECT_EQ(parts, whole);
}

}  // namespace
}  // namespace nq::codecs
