// The -lh4- to -lh7- coding, also ARJ's methods 1 to 3: blocks of a token count and three
// canonical codes (a pretree, then literals and lengths coded through it, then offsets),
// followed by that many tokens.
#pragma once

#include <cstdint>

#include "codecs/streamio/entry_stream.h"

namespace nq::codecs {

struct StaticHuffmanParams {
  std::uint32_t window;      // the longest distance
  unsigned offsetCodes;      // offset symbols the table may describe
  unsigned offsetCountBits;  // bits of the offset table's length count
};

inline constexpr StaticHuffmanParams kLh4Params{1u << 12, 14, 4};
inline constexpr StaticHuffmanParams kLh5Params{1u << 13, 14, 4};
inline constexpr StaticHuffmanParams kLh6Params{1u << 15, 16, 5};
inline constexpr StaticHuffmanParams kLh7Params{1u << 16, 17, 5};
inline constexpr StaticHuffmanParams kArjParams{26624, 17, 5};

DecodeEnd DecodeStaticHuffman(StreamInput& in, StreamWindow& out, const StaticHuffmanParams& p);

}  // namespace nq::codecs
