// The LZMA range decoder: 11-bit adaptive probabilities, bit trees and direct bits.
//
// The decoder renormalises after every bit, as the encoder does, so a finished stream has been
// consumed to its last byte and leaves Code at 0. It never checks for the end of its input:
// callers guarantee a readable margin after the data (LzmaInput::kMargin) and compare In with
// the real end after each symbol; no symbol takes more than 64 bytes.
#pragma once

#include <cstdint>

namespace nq::codecs {

using LzmaProb = std::uint16_t;

inline constexpr unsigned kProbBits = 11;
inline constexpr LzmaProb kProbInit = 1u << (kProbBits - 1);
inline constexpr std::uint32_t kRangeTop = 1u << 24;

struct RangeDecoder {
  std::uint32_t Range = 0;
  std::uint32_t Code = 0;
  const std::uint8_t* In = nullptr;

  // Takes the five starting bytes; the first is always 0 in a valid stream.
  bool Start(const std::uint8_t*& in) {
    if (in[0] != 0) return false;
    Code = (std::uint32_t{in[1]} << 24) | (std::uint32_t{in[2]} << 16) |
           (std::uint32_t{in[3]} << 8) | in[4];
    Range = 0xFFFFFFFF;
    in += 5;
    return Code != 0xFFFFFFFF;
  }

  // Whether the stream ended where the encoder flushed it.
  bool Finished() const { return Code == 0; }

  void Normalize() {
    if (Range < kRangeTop) {
      Range <<= 8;
      Code = (Code << 8) | *In++;
    }
  }

  unsigned Bit(LzmaProb& p) {
    const std::uint32_t bound = (Range >> kProbBits) * p;
    unsigned bit;
    if (Code < bound) {
      Range = bound;
      p = static_cast<LzmaProb>(p + (((1u << kProbBits) - p) >> 5));
      bit = 0;
    } else {
      Range -= bound;
      Code -= bound;
      p = static_cast<LzmaProb>(p - (p >> 5));
      bit = 1;
    }
    Normalize();
    return bit;
  }

  // The same decision without a branch on the bit, for hard-to-predict bits (literals, trees):
  // selects by a mask, all ones for a 1 (compilers turn a plain ?: here back into a branch).
  // `p` is the value of prob, loaded by the caller. Returns the mask.
  std::uint32_t DecideFlat(LzmaProb& prob, std::uint32_t p) {
    const std::uint32_t bound = (Range >> kProbBits) * p;
    const std::uint32_t mask = 0u - static_cast<std::uint32_t>(Code >= bound);
    Code -= bound & mask;
    Range = bound ^ ((bound ^ (Range - bound)) & mask);
    const std::uint32_t p0 = p + (((1u << kProbBits) - p) >> 5);
    const std::uint32_t p1 = p - (p >> 5);
    prob = static_cast<LzmaProb>(p0 ^ ((p0 ^ p1) & mask));
    Normalize();
    return mask;
  }

  unsigned BitFlat(LzmaProb& prob) { return DecideFlat(prob, prob) & 1; }

  // A bit tree of Bits levels, most significant bit first, probs[1] the root, decided without
  // branches. Each level loads both children's probabilities (adjacent) while its own bit is
  // being decided and then picks one, so no load sits in the chain from one bit to the next.
  template <unsigned Bits>
  unsigned TreeFlat(LzmaProb* probs) {
    unsigned m = 1;
    std::uint32_t p = probs[1];
#pragma GCC unroll 8
    for (unsigned i = 0; i < Bits; ++i) {
      std::uint32_t p0 = 0, p1 = 0;
      if (i + 1 < Bits) {
        p0 = probs[2 * m];
        p1 = probs[2 * m + 1];
      }
      const std::uint32_t mask = DecideFlat(probs[m], p);
      m = (m << 1) | (mask & 1);
      p = p0 ^ ((p0 ^ p1) & mask);
    }
    return m - (1u << Bits);
  }

  // A bit tree read least significant bit first (distance bits: no branch on them).
  unsigned ReverseTree(LzmaProb* probs, unsigned bits) {
    unsigned m = 1, symbol = 0;
    for (unsigned i = 0; i < bits; ++i) {
      const unsigned bit = BitFlat(probs[m]);
      m = (m << 1) | bit;
      symbol |= bit << i;
    }
    return symbol;
  }

  // Bits of probability one half.
  std::uint32_t Direct(unsigned bits) {
    std::uint32_t result = 0;
    for (unsigned i = 0; i < bits; ++i) {
      Range >>= 1;
      Code -= Range;
      const std::uint32_t mask = 0u - (Code >> 31);  // all ones when the bit is 0
      Code += Range & mask;
      result = (result << 1) + (mask + 1);
      Normalize();
    }
    return result;
  }
};

}  // namespace nq::codecs
