// A tiny deflate writer for tests that must not depend on zlib: fixed-code blocks with greedy
// matches (so the streams exercise literals, lengths, distances and block boundaries), and the
// bit writer for hand-made streams.
#pragma once

#include <cstdint>
#include <vector>

namespace nq::codecs::testing {

// Writes deflate bit fields, least significant bit first; Huffman codes go in reversed.
class BitWriter {
 public:
  void Bits(std::uint64_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) Bit((value >> i) & 1);
  }
  // Emits the code from its most significant bit down, since a Huffman code's first bit must be
  // the first one read; for example, code 0b110 of length 3 goes out as 1, 1, 0.
  void Code(std::uint32_t code, unsigned length) {
    for (unsigned i = length; i-- > 0;) Bit((code >> i) & 1);
  }
  void AlignToByte() {
    while (bit_ != 0) Bit(0);
  }
  void Byte(std::uint8_t b) { Bits(b, 8); }
  // Returns a copy and leaves the writer's state alone, padding any partial last byte with zero
  // high bits.
  std::vector<std::uint8_t> Take() const {
    std::vector<std::uint8_t> b = bytes_;
    if (bit_) b.push_back(current_);
    return b;
  }

 private:
  // Fills each byte from bit 0 upward and flushes it once eight bits are in.
  void Bit(unsigned b) {
    current_ = static_cast<std::uint8_t>(current_ | (b << bit_));
    if (++bit_ == 8) {
      bytes_.push_back(current_);
      current_ = 0;
      bit_ = 0;
    }
  }
  std::vector<std::uint8_t> bytes_;
  std::uint8_t current_ = 0;
  unsigned bit_ = 0;
};

// A fixed-code literal/length symbol.
inline void FixedSymbol(BitWriter& w, unsigned sym) {
  // Fixed literal/length code ranges: symbols 0–143 use 8 bits from 0x30, 144–255 use 9 bits from
  // 0x190, 256–279 use 7 bits from 0, and 280 and up use 8 bits from 0xC0; for example, literal 65
  // is 0x71 in 8 bits.
  if (sym < 144)
    w.Code(0x30 + sym, 8);
  else if (sym < 256)
    w.Code(0x190 + sym - 144, 9);
  else if (sym < 280)
    w.Code(sym - 256, 7);
  else
    w.Code(0xC0 + sym - 280, 8);
}

inline void FixedLength(BitWriter& w, unsigned length) {
  static const unsigned base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const unsigned extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  // Scans down to the largest base not above the length, so lengths must lie in 3..258; for
  // example, length 20 stops at base 19 (index 12), giving symbol 269 with 2 extra bits holding 1,
  // and 258 takes index 28 with no extra bits.
  unsigned code = 28;
  while (base[code] > length) --code;
  FixedSymbol(w, 257 + code);
  w.Bits(length - base[code], extra[code]);
}

inline void FixedDistance(BitWriter& w, unsigned distance) {
  static const unsigned base[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  // For distances 1..32768 the extra-bit count is code/2-1 from code 4 on; for example, distance
  // 100 picks base 97 (code 13), then 5 extra bits holding 3.
  unsigned code = 29;
  while (base[code] > distance) --code;
  w.Code(code, 5);
  w.Bits(distance - base[code], code < 4 ? 0 : code / 2 - 1);
}

// Raw deflate data of fixed-code blocks of at most blockSize input bytes each.
inline std::vector<std::uint8_t> FixedDeflate(const std::vector<std::uint8_t>& data,
                                              std::size_t blockSize = 50000) {
  BitWriter w;
  // Holds the last position seen for each 15-bit hash of three bytes, with -1 meaning none; it is
  // shared across blocks, so matches may reach back into earlier blocks.
  std::vector<std::int64_t> head(1 << 15, -1);
  const auto hash = [&](std::size_t i) {
    return ((data[i] << 10) ^ (data[i + 1] << 5) ^ data[i + 2]) & 0x7FFF;
  };
  std::size_t i = 0;
  // A do-while, so empty input still gives one final block that holds only the end-of-block
  // symbol.
  do {
    const std::size_t end = std::min(data.size(), i + blockSize);
    w.Bits(end == data.size() ? 1 : 0, 1);
    // The block type is 1, fixed codes.
    w.Bits(1, 2);
    while (i < end) {
      unsigned best = 0;
      std::size_t bestDistance = 0;
      // Hashing reads three bytes, so positions closer than three to the block end always go out
      // as literals.
      if (i + 3 <= end) {
        const std::int64_t candidate = head[hash(i)];
        head[hash(i)] = static_cast<std::int64_t>(i);
        if (candidate >= 0 && i - static_cast<std::size_t>(candidate) <= 32768) {
          unsigned len = 0;
          // The copy may overlap the current position, which deflate allows, and stops at the
          // block end so no match crosses into the next block.
          while (len < 258 && i + len < end &&
                 data[static_cast<std::size_t>(candidate) + len] == data[i + len])
            ++len;
          if (len >= 3) {
            best = len;
            bestDistance = i - static_cast<std::size_t>(candidate);
          }
        }
      }
      if (best) {
        FixedLength(w, best);
        FixedDistance(w, static_cast<unsigned>(bestDistance));
        i += best;
      } else {
        FixedSymbol(w, data[i]);
        ++i;
      }
    }
    FixedSymbol(w, 256);
  } while (i < data.size());
  return w.Take();
}

}  // namespace nq::codecs::testing
