// Bits come least significant first; raw values too. The fixed Huffman codes are canonical
// (shorter codes first, codes of one length in symbol order) and stored most significant bit
// first with every bit inverted, so the decoders' tables are indexed by the next stream bits
// as they come.
#include "codecs/dcl/dcl_decoder.h"

#include <array>
#include <cstdint>
#include <memory>

#include "codecs/streamio/entry_stream.h"

namespace nq::codecs {
namespace {

constexpr unsigned kEndLength = 519;

constexpr std::array<std::uint8_t, 16> kLengthBits = {2, 3, 3, 3, 4, 4, 4, 5,
                                                      5, 5, 5, 6, 6, 6, 7, 7};
constexpr std::array<std::uint16_t, 16> kLengthBase = {3,  2,  4,  5,  6,  7,  8,   9,
                                                       10, 12, 16, 24, 40, 72, 136, 264};
constexpr std::array<std::uint8_t, 16> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0,
                                                       1, 2, 3, 4, 5, 6, 7, 8};

constexpr std::array<std::uint8_t, 64> kDistanceBits = [] {
  std::array<std::uint8_t, 64> bits{};
  for (int d = 0; d < 64; ++d) {
    bits[d] = d == 0 ? 2 : d <= 2 ? 4 : d <= 6 ? 5 : d <= 21 ? 6 : d <= 47 ? 7 : 8;
  }
  return bits;
}();

constexpr std::array<std::uint8_t, 256> kLiteralBits = {
    11, 12, 12, 12, 12, 12, 12, 12, 12, 8,  7,  12, 12, 7,  12, 12,  // 0x00
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 13, 12, 12, 12, 12, 12,  // 0x10
    4,  10, 8,  12, 10, 12, 10, 8,  7,  7,  8,  9,  7,  6,  7,  8,   // 0x20
    7,  6,  7,  7,  7,  7,  8,  7,  7,  8,  8,  12, 11, 7,  9,  11,  // 0x30
    12, 6,  7,  6,  6,  5,  7,  8,  8,  6,  11, 9,  6,  7,  6,  6,   // 0x40
    7,  11, 6,  6,  6,  7,  9,  8,  9,  9,  11, 8,  11, 9,  12, 8,   // 0x50
    12, 5,  6,  6,  6,  5,  6,  6,  6,  5,  11, 7,  5,  6,  5,  5,   // 0x60
    6,  10, 5,  5,  5,  5,  8,  7,  8,  8,  10, 11, 11, 12, 12, 12,  // 0x70
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0x80
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0x90
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0xA0
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 0xB0
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 0xC0
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 0xD0
    13, 12, 13, 13, 13, 12, 13, 13, 13, 12, 13, 13, 13, 13, 12, 13,  // 0xE0
    13, 13, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0xF0
};

// A table indexed by the next MaxBits stream bits: symbol << 4 | code length. The codes are
// complete, so every entry is filled.
template <std::size_t Symbols, unsigned MaxBits>
constexpr std::array<std::uint16_t, 1u << MaxBits> StreamTable(
    const std::array<std::uint8_t, Symbols>& bits) {
  std::array<std::uint16_t, 1u << MaxBits> table{};
  std::array<unsigned, 17> count{};
  for (const auto b : bits) ++count[b];
  std::array<unsigned, 17> next{};
  unsigned code = 0;
  for (unsigned len = 1; len <= 16; ++len) {
    code = (code + count[len - 1] * (len > 1 ? 1u : 0u)) << 1;
    next[len] = code;
  }
  for (std::size_t s = 0; s < Symbols; ++s) {
    const unsigned len = bits[s];
    const unsigned c = next[len]++;
    unsigned pattern = 0;  // the stream bits: inverted, most significant first
    for (unsigned i = 0; i < len; ++i) pattern |= (((c >> (len - 1 - i)) & 1u) ^ 1u) << i;
    for (unsigned high = 0; high < (1u << (MaxBits - len)); ++high) {
      table[pattern | high << len] = static_cast<std::uint16_t>(s << 4 | len);
    }
  }
  return table;
}

constexpr auto kLengthTable = StreamTable<16, 7>(kLengthBits);
constexpr auto kDistanceTable = StreamTable<64, 8>(kDistanceBits);

// Least significant bit first, with zeros counted past the end of the input.
class LsbBits {
 public:
  explicit LsbBits(StreamInput& in) : in_(in) {}
  void Fill() {
    while (count_ <= 56) {
      int byte = in_.Byte();
      if (byte < 0) {
        byte = 0;
        filler_ += 8;
      }
      buffer_ |= static_cast<std::uint64_t>(byte) << count_;
      count_ += 8;
    }
  }
  std::uint32_t Peek(unsigned n) const {
    return static_cast<std::uint32_t>(buffer_ & ((1ull << n) - 1));
  }
  void Drop(unsigned n) {
    buffer_ >>= n;
    count_ -= n;
  }
  std::uint32_t Read(unsigned n) {
    const std::uint32_t v = Peek(n);
    Drop(n);
    return v;
  }
  bool Exhausted() const { return count_ < filler_; }

 private:
  StreamInput& in_;
  std::uint64_t buffer_ = 0;
  unsigned count_ = 0;
  unsigned filler_ = 0;
};

DecodeEnd Decode(StreamInput& in, StreamWindow& out,
                 const std::array<std::uint16_t, 1u << 13>& literals) {
  const int mode = in.Byte();
  const int dictionaryBits = in.Byte();
  if (mode < 0) return out.Missing() > 0 ? DecodeEnd::CutShort : DecodeEnd::Done;  // no stream
  if (dictionaryBits < 0) return DecodeEnd::CutShort;
  if (mode > 1 || dictionaryBits < 4 || dictionaryBits > 6) return DecodeEnd::BadData;
  const auto k = static_cast<unsigned>(dictionaryBits);
  LsbBits bits(in);
  while (!out.Overrun && !out.Cancelled()) {
    bits.Fill();  // the longest token: 1 + 7 + 8 + 8 + 6 bits
    if (bits.Read(1) == 0) {
      std::uint32_t byte;
      if (mode == 0) {
        byte = bits.Read(8);
      } else {
        const std::uint16_t e = literals[bits.Peek(13)];
        bits.Drop(e & 15u);
        byte = e >> 4;
      }
      if (bits.Exhausted()) return DecodeEnd::CutShort;
      out.Put(static_cast<std::uint8_t>(byte));
      continue;
    }
    const std::uint16_t le = kLengthTable[bits.Peek(7)];
    bits.Drop(le & 15u);
    const unsigned s = le >> 4;
    const unsigned length = kLengthBase[s] + bits.Read(kLengthExtra[s]);
    if (bits.Exhausted()) return DecodeEnd::CutShort;
    if (length == kEndLength) return DecodeEnd::Done;
    const std::uint16_t de = kDistanceTable[bits.Peek(8)];
    bits.Drop(de & 15u);
    const unsigned low = length == 2 ? 2 : k;
    const std::uint32_t distance = ((de >> 4) << low) + bits.Read(low) + 1;
    if (bits.Exhausted()) return DecodeEnd::CutShort;
    if (distance > out.Written()) return DecodeEnd::BadData;  // before the first byte
    out.Copy(distance, length);
  }
  return DecodeEnd::Done;
}

}  // namespace

int DecodeDclImplode(DecoderContext& ctx) {
  static constexpr auto kLiteralTable = StreamTable<256, 13>(kLiteralBits);
  StreamInput in(ctx);
  StreamWindow out(ctx, 4096);
  return FinishEntry(out, Decode(in, out, kLiteralTable));
}

}  // namespace nq::codecs
