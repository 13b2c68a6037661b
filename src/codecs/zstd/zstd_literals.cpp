/*
 * Decodes a block's literals section: the low two bits of the first byte give the type, the next
 * two the size format. Raw and repeated-byte sections read a header of one to three bytes, then
 * copy or fill. Huffman-coded sections read three to five header bytes, take a new tree into the
 * shared table or reuse the one it already holds, then decode one or four streams. Returns the
 * bytes consumed, and 0 on any damage.
 */
#include "codecs/zstd/zstd_literals.h"

#include <cstring>

namespace nq::codecs {
namespace {

constexpr unsigned kRaw = 0, kRle = 1, kCompressed = 2;

}  // namespace

std::size_t DecodeLiterals(const std::uint8_t* src, std::size_t size, std::size_t maxCount,
                           HuffmanTable& huffman, std::uint8_t* out, std::size_t& count) {
  if (size == 0) return 0;
  const unsigned type = src[0] & 3;
  const unsigned format = (src[0] >> 2) & 3;

  if (type == kRaw || type == kRle) {
    std::size_t header;
    if (format == 0 || format == 2) {
      header = 1;
      // Formats 0 and 2 use bit 3 as part of a five-bit count: src[0] = 0x28 gives type 0, format
      // 2, count 5.
      count = src[0] >> 3;
    } else if (format == 1) {
      header = 2;
      if (size < header) return 0;
      count = (src[0] >> 4) + (std::size_t{src[1]} << 4);
    } else {
      header = 3;
      if (size < header) return 0;
      count = (src[0] >> 4) + (std::size_t{src[1]} << 4) + (std::size_t{src[2]} << 12);
    }
    if (count > maxCount) return 0;
    if (type == kRaw) {
      if (size - header < count) return 0;
      std::memcpy(out, src + header, count);
      return header + count;
    }
    if (size - header < 1) return 0;
    std::memset(out, src[header], count);
    return header + 1;
  }

  // Huffman-coded: sizes of 10, 10, 14 or 18 bits; format 0 is the only one-stream form.
  static constexpr unsigned kHeader[4] = {3, 3, 4, 5};
  static constexpr unsigned kBits[4] = {10, 10, 14, 18};
  const unsigned header = kHeader[format];
  if (size < header) return 0;
  std::uint64_t v = 0;
  // The header is little-endian; the count sits at bit 4 and the compressed size straight after
  // it.
  for (unsigned i = 0; i < header; ++i) v |= std::uint64_t{src[i]} << (8 * i);
  const std::uint64_t mask = (std::uint64_t{1} << kBits[format]) - 1;
  count = static_cast<std::size_t>((v >> 4) & mask);
  const auto compressed = static_cast<std::size_t>((v >> (4 + kBits[format])) & mask);
  if (count > maxCount || compressed > size - header) return 0;

  const std::uint8_t* data = src + header;
  std::size_t streams = compressed;
  if (type == kCompressed) {
    const std::size_t tree = huffman.Read(data, compressed);
    if (tree == 0) return 0;
    data += tree;
    // The compressed size covers the tree as well as the streams.
    streams -= tree;
  } else if (huffman.Empty()) {
    return 0;  // a repeated tree with none before it
  }
  const bool ok = format == 0 ? huffman.DecodeOneStream(data, streams, out, count)
                              : huffman.DecodeFourStreams(data, streams, out, count);
  return ok ? header + compressed : 0;
}

}  // namespace nq::codecs
