// Zstandard's FSE tables: the distribution header, read forwards, and the decoding table built
// from it. A state is an index into the table; each entry names its symbol and how to reach
// the next state (read nbBits, add newState).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace nq::codecs {

inline constexpr unsigned kMaxFseLog = 9;
inline constexpr unsigned kMaxFseSymbols = 64;

struct FseEntry {
  std::uint16_t newState;
  std::uint8_t nbBits;
  std::uint8_t symbol;
};

// Probabilities of symbols 0..maxSymbol on a scale of 1 << log; -1 stands for "less than 1".
struct FseDistribution {
  std::array<std::int16_t, kMaxFseSymbols> norm{};
  unsigned maxSymbol = 0;
  unsigned log = 0;
};

// Reads a distribution of at most maxSymbol + 1 symbols and accuracy maxLog from size bytes;
// returns the bytes it took, 0 when the header is damaged.
std::size_t ReadFseDistribution(const std::uint8_t* src, std::size_t size, unsigned maxSymbol,
                                unsigned maxLog, FseDistribution& out);

// Fills table[0 .. 1 << d.log). False when the probabilities do not fill it exactly.
bool BuildFseTable(const FseDistribution& d, FseEntry* table);

}  // namespace nq::codecs
