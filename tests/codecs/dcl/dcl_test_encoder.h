// A DCL implode encoder for the tests (both literal modes, every dictionary size, greedy
// matches of 2 to 518 bytes), for the decoder's and the containers' tests.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/legacy/legacy_test_support.h"
#include "codecs/streamio/stream_test_support.h"

namespace nq::codecs::testing {

// These are per-symbol tables for the 16 length symbols: code length, first length, and extra-bit
// count. For example, symbol 8 covers lengths 10 to 11 with 1 extra bit. Symbol 15 covers 264 to
// 519 with 8 extra bits.
inline const std::vector<std::uint8_t> kDclLengthBits = {2, 3, 3, 3, 4, 4, 4, 5,
                                                         5, 5, 5, 6, 6, 6, 7, 7};
inline constexpr unsigned kDclLengthBase[16] = {3,  2,  4,  5,  6,  7,  8,   9,
                                                10, 12, 16, 24, 40, 72, 136, 264};
inline constexpr unsigned kDclLengthExtra[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};

// These are code lengths for the 64 high-distance symbols: 2 bits for symbol 0, 4 for 1–2, 5 for
// 3–6, 6 for 7–21, 7 for 22–47, and 8 for 48–63.
inline std::vector<std::uint8_t> DistanceBits() {
  std::vector<std::uint8_t> bits(64);
  for (int d = 0; d < 64; ++d)
    bits[d] = d == 0 ? 2 : d <= 2 ? 4 : d <= 6 ? 5 : d <= 21 ? 6 : d <= 47 ? 7 : 8;
  return bits;
}

// This gives one code length for each of the 256 byte values. CanonicalCodes turns them into the
// ascii-mode literal codes.
inline std::vector<std::uint8_t> LiteralBits() {
  return {
      11, 12, 12, 12, 12, 12, 12, 12, 12, 8,  7,  12, 12, 7,  12, 12, 12, 12, 12, 12, 12, 12,
      12, 12, 12, 12, 13, 12, 12, 12, 12, 12, 4,  10, 8,  12, 10, 12, 10, 8,  7,  7,  8,  9,
      7,  6,  7,  8,  7,  6,  7,  7,  7,  7,  8,  7,  7,  8,  8,  12, 11, 7,  9,  11, 12, 6,
      7,  6,  6,  5,  7,  8,  8,  6,  11, 9,  6,  7,  6,  6,  7,  11, 6,  6,  6,  7,  9,  8,
      9,  9,  11, 8,  11, 9,  12, 8,  12, 5,  6,  6,  6,  5,  6,  6,  6,  5,  11, 7,  5,  6,
      5,  5,  6,  10, 5,  5,  5,  5,  8,  7,  8,  8,  10, 11, 11, 12, 12, 12, 13, 13, 13, 13,
      13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
      13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
      12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
      12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
      12, 12, 12, 12, 13, 12, 13, 13, 13, 12, 13, 13, 13, 12, 13, 13, 13, 13, 12, 13, 13, 13,
      12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
  };
}

class DclWriter {
 public:
  // The header is two bytes, the literal mode and then the dictionary bits k, followed by a bit
  // stream with no padding.
  DclWriter(bool ascii, unsigned k) : ascii_(ascii), k_(k) {
    w_.Byte(ascii ? 1 : 0);
    w_.Byte(static_cast<std::uint8_t>(k));
    litBits_ = LiteralBits();
    litCodes_ = CanonicalCodes(litBits_);
    lenCodes_ = CanonicalCodes(kDclLengthBits);
    distBits_ = DistanceBits();
    distCodes_ = CanonicalCodes(distBits_);
  }
  // A 0 flag bit marks a literal. Ascii mode sends the byte's variable-length code, and binary
  // mode sends its 8 raw bits.
  void Literal(std::uint8_t b) {
    w_.Bits(0, 1);
    if (ascii_)
      Code(litCodes_[b], litBits_[b]);
    else
      w_.Bits(b, 8);
  }
  // The value distance - 1 is split into a coded high part and raw low bits: 2 low bits for length
  // 2, otherwise k. With k = 4 and distance 100, 99 >> 4 = 6 is coded and 99 & 15 = 3 is sent raw.
  // Symbol 63 caps length 2 at 256 back and other lengths at 64 << k.
  void Match(unsigned length, unsigned distance) {
    w_.Bits(1, 1);
    LengthCode(length);
    const unsigned low = length == 2 ? 2 : k_;
    const unsigned d = (distance - 1) >> low;
    Code(distCodes_[d], distBits_[d]);
    w_.Bits((distance - 1) & ((1u << low) - 1), low);
  }
  // Length 519 is the end marker: symbol 15 with all 8 extra bits set (264 + 255).
  Bytes End() {
    w_.Bits(1, 1);
    LengthCode(519);
    return w_.Take();
  }

 private:
  // The ranges of the 16 symbols do not overlap, so each length from 2 to 519 matches exactly one
  // symbol.
  void LengthCode(unsigned length) {
    unsigned s = 0;
    for (unsigned i = 0; i < 16; ++i) {
      if (length >= kDclLengthBase[i] && length < kDclLengthBase[i] + (1u << kDclLengthExtra[i]))
        s = i;
    }
    Code(lenCodes_[s], kDclLengthBits[s]);
    w_.Bits(length - kDclLengthBase[s], kDclLengthExtra[s]);
  }
  // Most significant bit first, every bit inverted.
  void Code(std::uint32_t code, unsigned length) {
    for (unsigned i = length; i-- > 0;) w_.Bits(((code >> i) & 1) ^ 1, 1);
  }
  BitWriter w_;
  bool ascii_;
  unsigned k_;
  std::vector<std::uint8_t> litBits_, distBits_;
  std::vector<std::uint32_t> litCodes_, lenCodes_, distCodes_;
};

// Greedy matches: 2 bytes within 256 back, 3 to 518 within the dictionary.
inline Bytes Implode(const Bytes& data, bool ascii, unsigned k) {
  // The window is 1 << (6 + k), so 1024, 2048 or 4096 bytes. That is the farthest distance Match
  // can encode for lengths of 3 or more.
  DclWriter w(ascii, k);
  const std::size_t window = std::size_t{1} << (6 + k);
  std::size_t i = 0;
  while (i < data.size()) {
    std::size_t bestLength = 0, bestDistance = 0;
    const std::size_t from = i > window ? i - window : 0;
    // The scan runs from the nearest byte backwards, and the strict > below keeps the nearest of
    // equally long matches. A match may run into the bytes it is copying, so a run of 'r' becomes
    // distance-1 matches.
    for (std::size_t j = i; j-- > from;) {
      std::size_t n = 0;
      while (n < 518 && i + n < data.size() && data[j + n] == data[i + n]) ++n;
      // A 2-byte match is allowed only within 256 bytes, because its distance keeps just 2 low
      // bits.
      const bool usable = n >= 3 || (n == 2 && i - j <= 256);
      if (usable && n > bestLength) {
        bestLength = n;
        bestDistance = i - j;
        // 518 is the longest match, so no farther candidate can do better.
        if (n == 518) break;
      }
    }
    if (bestLength >= 2) {
      w.Match(static_cast<unsigned>(bestLength), static_cast<unsigned>(bestDistance));
      i += bestLength;
    } else {
      w.Literal(data[i++]);
    }
  }
  return w.End();
}

}  // namespace nq::codecs::testing
