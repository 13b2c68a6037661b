// One bzip2 block decoder: a most-significant-bit-first bit reader over a ByteSource and the
// arrays of one block (up to 900,000 symbols, the links of the inverse transform and the
// transformed bytes). The stream driver (bzip2.cpp) runs one on the decoding thread; a second
// one may decode a later block ahead of it on a helper thread (bzip2_lookahead.h).
//
// Speed: Huffman symbols come from a 10-bit lookup table per group (longer codes from the
// canonical limits); the inverse transform walks the block from both ends at once (forwards
// along the successor links, backwards along their inverse), two independent chains of cache
// misses; the CRC is table-sliced eight bytes at a time.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace nq::codecs::bzip2 {

enum : int { kOk = 0, kStopped = 1, kBad = 2 };

// Each block begins with this 48-bit magic, at any bit; the stream's end marker with kEndMagic.
inline constexpr std::uint64_t kBlockMagic = 0x314159265359;
inline constexpr std::uint64_t kEndMagic = 0x177245385090;

// The bzip2 CRC (polynomial 0x04C11DB7, most significant bit first), without the complements.
std::uint32_t Crc(std::uint32_t crc, const std::uint8_t* p, std::size_t n);

// Where a bit reader takes its compressed bytes from, a run of bytes at a time.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Makes the next bytes [pos, end) current (never empty); false at the end of the input.
  virtual bool Next(const std::uint8_t*& pos, const std::uint8_t*& end) = 0;
  // The input offset of pos, a pointer into the current bytes.
  virtual std::int64_t OffsetOf(const std::uint8_t* pos) const = 0;
  // Makes the bytes from input offset `offset` current; false when they are not held.
  virtual bool Seek(std::int64_t offset, const std::uint8_t*& pos, const std::uint8_t*& end) = 0;
};

inline constexpr int kMaxGroups = 6;
inline constexpr unsigned kMaxCodeLength = 20;
inline constexpr unsigned kLookupBits = 10;
inline constexpr int kMaxAlphabet = 258;

// One group's Huffman code: a lookup table for codes up to kLookupBits long (symbol << 5 |
// length; 0 = a longer code) and the canonical first codes for the rest.
struct HuffmanGroup {
  std::array<std::uint16_t, 1u << kLookupBits> lookup;
  std::array<std::uint32_t, kMaxCodeLength + 1> first;   // first code of each length
  std::array<std::uint32_t, kMaxCodeLength + 1> count;   // codes of each length
  std::array<std::uint32_t, kMaxCodeLength + 1> offset;  // index of the first in `sorted`
  std::array<std::uint16_t, kMaxAlphabet> sorted;        // symbols by (length, symbol)
  unsigned maxLength;

  // False for an over-subscribed code (an incomplete one fails only when a gap is hit).
  bool Build(const std::uint8_t* lengths, int symbols);
};

class BlockDecoder {
 public:
  explicit BlockDecoder(ByteSource& source) : source_(source) {}

  // ---- bits, most significant first: count_ valid bits at the top of bits_ ----
  void Refill() {
    if (end_ - pos_ >= 8) {
      std::uint64_t v = 0;
      for (int i = 0; i < 8; ++i) v = (v << 8) | pos_[i];
      bits_ |= v >> count_;
      const unsigned take = (64 - count_) >> 3;
      pos_ += take;
      count_ += 8 * take;
      return;
    }
    RefillSlowly();
  }
  std::uint32_t Bits(unsigned n) {  // 1..32
    if (count_ < n) Refill();
    const auto v = static_cast<std::uint32_t>(bits_ >> (64 - n));
    bits_ <<= n;
    count_ -= n;
    return v;
  }
  // Whether zero bits supplied after the end of the input were read.
  bool Exhausted() const { return count_ < filler_; }
  // Whether real input bits remain.
  bool MoreInput() { return count_ > filler_ || pos_ != end_ || source_.Next(pos_, end_); }
  void AlignToByte() {
    bits_ <<= count_ & 7;
    count_ -= count_ & 7;
  }
  // Whether the next real bits are "BZh", the start of another stream.
  bool AtStreamHeader() {
    if (count_ < 24) Refill();
    return count_ >= filler_ + 24 && (bits_ >> 40) == 0x425A68;
  }
  // The input bit the reader stands at.
  std::int64_t BitPosition() const { return 8 * source_.OffsetOf(pos_) - count_; }
  // Moves the reader to input bit `bit`; false when the source does not hold it.
  bool SeekBit(std::int64_t bit);

  // Makes room for the blocks of a stream with this block size.
  void SetBlockMax(std::uint32_t blockMax);
  // Decodes the block after its magic up to its transformed bytes: kOk or kBad. `stored` is
  // the block's CRC as written in it.
  int Decode(std::uint32_t& stored);
  // Gives the block's bytes (after the final run-length stage) to write(bytes, count) 32 KB
  // at a time, adding them to crc first; write answers kOk to go on or the code to stop with.
  template <class Write>
  int Emit(std::uint32_t& crc, Write write);

 private:
  void RefillSlowly();
  int ReadTables();
  int DecodeSymbols();
  void Transform();

  ByteSource& source_;
  const std::uint8_t* pos_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::uint64_t bits_ = 0;
  unsigned count_ = 0;
  unsigned filler_ = 0;  // zero bits supplied after the end of the input

  std::uint32_t blockMax_ = 0;
  std::uint32_t allocated_ = 0;
  std::uint32_t blockLength_ = 0;
  std::uint32_t origin_ = 0;
  bool randomised_ = false;
  int inUse_ = 0;
  std::array<std::uint8_t, 256> seqToByte_{};
  int groups_ = 0;
  std::uint32_t selectors_ = 0;
  std::vector<std::uint8_t> selector_;
  std::array<HuffmanGroup, kMaxGroups> tables_{};
  std::array<std::uint32_t, 256> byteCount_{};
  std::unique_ptr<std::uint32_t[]> next_;  // byte in the low 8 bits, successor above
  std::unique_ptr<std::uint32_t[]> prev_;  // byte in the low 8 bits, predecessor above
  std::unique_ptr<std::uint8_t[]> block_;  // the block before run-length decoding
  std::array<std::uint8_t, 32768> chunk_{};
};

template <class Write>
int BlockDecoder::Emit(std::uint32_t& crc, Write write) {
  // Runs: four equal bytes are followed by a count of further copies.
  const std::uint8_t* const block = block_.get();
  const std::uint32_t n = blockLength_;
  std::uint8_t* const chunk = chunk_.data();
  const auto capacity = static_cast<std::uint32_t>(chunk_.size());
  std::uint32_t fill = 0;
  int last = -1, same = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t byte = block[i];
    if (same == 4) {
      std::uint32_t copies = byte;
      while (copies > 0) {
        const std::uint32_t k = std::min(copies, capacity - fill);
        std::memset(chunk + fill, last, k);
        fill += k;
        copies -= k;
        if (fill == capacity) {
          crc = Crc(crc, chunk, fill);
          if (const int r = write(chunk, fill); r != kOk) return r;
          fill = 0;
        }
      }
      same = 0;
      last = -1;
      continue;
    }
    same = byte == last ? same + 1 : 1;
    last = byte;
    chunk[fill++] = byte;
    if (fill == capacity) {
      crc = Crc(crc, chunk, fill);
      if (const int r = write(chunk, fill); r != kOk) return r;
      fill = 0;
    }
  }
  crc = Crc(crc, chunk, fill);
  return write(chunk, fill);
}

}  // namespace nq::codecs::bzip2
