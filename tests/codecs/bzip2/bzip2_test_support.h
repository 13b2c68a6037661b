// Shared by the bzip2 tests (libbz2 installed): the reference encoder and text-like samples.
#pragma once

#include <bzlib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace nq::codecs::testing {

inline std::vector<std::uint8_t> Bzip2Compress(const std::vector<std::uint8_t>& data, int level) {
  unsigned int size = static_cast<unsigned int>(data.size() + data.size() / 100 + 700);
  std::vector<std::uint8_t> out(size);
  char none = 0;  // libbz2 wants a source pointer even for no bytes
  const int r = BZ2_bzBuffToBuffCompress(
      reinterpret_cast<char*>(out.data()), &size,
      data.empty() ? &none : const_cast<char*>(reinterpret_cast<const char*>(data.data())),
      static_cast<unsigned int>(data.size()), level, 0, 0);
  EXPECT_EQ(r, BZ_OK);
  out.resize(size);
  return out;
}

// Text-like bytes with long repeats and runs (of 4 to 3 + maxRun bytes), the kind that
// exercises every code path.
inline std::vector<std::uint8_t> MixedBytes(std::size_t n, std::uint32_t seed,
                                            unsigned maxRun = 600) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> b;
  const std::string words[] = {"alpha ", "beta ", "gamma\n", "delta, ", "epsilon. "};
  while (b.size() < n) {
    const unsigned pick = rng() % 10;
    if (pick == 0) {
      b.insert(b.end(), 4 + rng() % maxRun, static_cast<std::uint8_t>(rng()));  // a run
    } else if (pick == 1) {
      b.push_back(static_cast<std::uint8_t>(rng()));
    } else {
      const std::string& w = words[rng() % 5];
      b.insert(b.end(), w.begin(), w.end());
    }
  }
  b.resize(n);
  return b;
}

}  // namespace nq::codecs::testing
