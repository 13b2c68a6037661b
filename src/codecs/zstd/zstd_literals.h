// The literals section that opens every compressed Zstandard block: raw, one byte repeated,
// or Huffman-coded with a new tree or the previous block's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/zstd/zstd_huffman.h"

namespace nq::codecs {

// Decodes the literals section at src (size: the rest of the block) into out, which has room
// for maxCount bytes plus 32 (the sequence copies read ahead). huffman holds the tree from the
// frame's previous Huffman-coded section and receives a new one. Returns the section's size
// and sets count; 0 when the section is damaged.
std::size_t DecodeLiterals(const std::uint8_t* src, std::size_t size, std::size_t maxCount,
                           HuffmanTable& huffman, std::uint8_t* out, std::size_t& count);

}  // namespace nq::codecs
