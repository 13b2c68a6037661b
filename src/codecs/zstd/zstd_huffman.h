// Zstandard's Huffman literals: the tree description (weights, direct or FSE-compressed) and
// the decoding of one or four backward streams with a table indexed by the next maxBits bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace nq::codecs {

class HuffmanTable {
 public:
  static constexpr unsigned kMaxBits = 11;

  // The symbol whose code starts the next maxBits bits, and the code's length.
  struct Entry {
    std::uint8_t symbol;
    std::uint8_t nbBits;
  };

  // Reads a tree description from at most size bytes; returns the bytes it took, 0 when the
  // description is damaged (the table is then empty).
  std::size_t Read(const std::uint8_t* src, std::size_t size);
  bool Empty() const { return maxBits_ == 0; }

  // Decode exactly count symbols; false unless the streams are consumed to their first bit.
  bool DecodeOneStream(const std::uint8_t* src, std::size_t size, std::uint8_t* out,
                       std::size_t count) const;
  bool DecodeFourStreams(const std::uint8_t* src, std::size_t size, std::uint8_t* out,
                         std::size_t count) const;

 private:
  bool BuildFromWeights(const std::uint8_t* weights, std::size_t count);

  std::array<Entry, std::size_t{1} << kMaxBits> table_{};
  unsigned maxBits_ = 0;
};

}  // namespace nq::codecs
