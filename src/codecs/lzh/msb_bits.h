// Bits taken most significant first from the entry's bytes (LHA, ARJ). Past the end of the
// input zero bits fill in; they are counted, so that the input counts as cut short only when
// a code has really consumed some of them.
#pragma once

#include <cstdint>

#include "codecs/streamio/entry_stream.h"

namespace nq::codecs {

class MsbBits {
 public:
  explicit MsbBits(StreamInput& in) : in_(in) {}

  // At least 57 bits in the buffer afterwards.
  void Fill() {
    while (count_ <= 56) {
      int byte = in_.Byte();
      if (byte < 0) {
        byte = 0;
        filler_ += 8;
      }
      buffer_ |= static_cast<std::uint64_t>(byte) << (56 - count_);
      count_ += 8;
    }
  }
  // The next n bits (1 <= n <= 32) without taking them; the buffer must hold them.
  std::uint32_t Peek(unsigned n) const { return static_cast<std::uint32_t>(buffer_ >> (64 - n)); }
  void Drop(unsigned n) {
    buffer_ <<= n;
    count_ -= n;
  }
  // n bits (0 <= n <= 32).
  std::uint32_t Read(unsigned n) {
    if (n == 0) return 0;
    if (count_ < n) Fill();
    const std::uint32_t v = Peek(n);
    Drop(n);
    return v;
  }
  unsigned Count() const { return count_; }
  // Whether a code took bits from beyond the end of the input.
  bool Exhausted() const { return count_ < filler_; }

 private:
  StreamInput& in_;
  std::uint64_t buffer_ = 0;  // the next bit is the top one
  unsigned count_ = 0;
  unsigned filler_ = 0;
};

// A canonical Huffman code read most significant bit first: shorter codes first, codes of one
// length in symbol order, at most 16 bits. Codes of up to kFastBits bits are looked up at once.
class MsbHuffman {
 public:
  static constexpr unsigned kMaxSymbols = 720;  // LZX's main tree at its largest window

  // From code lengths (0 = unused); false for lengths that oversubscribe the code space or run
  // past 16. An incomplete code is accepted: its missing codes decode as errors.
  bool Build(const std::uint8_t* lengths, unsigned count);
  // Every decode gives symbol, taking no bits.
  void Single(unsigned symbol) {
    single_ = true;
    singleSymbol_ = static_cast<std::uint16_t>(symbol);
  }
  // The next symbol, or -1 for a code that is not in the table. Needs 16 bits in the buffer of
  // bits (Peek(16) and Drop(n), most significant first).
  template <class Bits>
  int Decode(Bits& bits) const {
    if (single_) return singleSymbol_;
    const std::uint32_t peek = bits.Peek(16);
    const std::uint16_t entry = fast_[peek >> (16 - kFastBits)];
    if (entry != 0) {
      bits.Drop(entry & 31u);
      return entry >> 5;
    }
    const unsigned len = LongLength(peek);
    if (len == 0) return -1;
    bits.Drop(len);
    return sorted_[offset_[len] + (peek >> (16 - len)) - first_[len]];
  }

 private:
  static constexpr unsigned kFastBits = 10;
  // The length of a code longer than kFastBits at the top of peek, 0 when there is none.
  unsigned LongLength(std::uint32_t peek) const;

  bool single_ = false;
  std::uint16_t singleSymbol_ = 0;
  std::uint16_t fast_[1u << kFastBits] = {};  // symbol << 5 | length; 0 = look further
  std::uint32_t first_[17] = {};              // the first code of each length
  std::uint16_t countOf_[17] = {};
  std::uint16_t offset_[17] = {};  // where a length's symbols start in sorted_
  std::uint16_t sorted_[kMaxSymbols] = {};
};

}  // namespace nq::codecs
