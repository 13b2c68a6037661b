// The LHA family's decoders (and ARJ's, which share their coding): each decodes the current
// entry of a DecoderContext until its unpacked size is produced, and reports faulty data as
// the engine's other decoders do. Each returns 0 for a sound entry, else the message code.
#pragma once

#include <cstdint>
#include <string_view>

#include "codecs/decoder_context.h"

namespace nq::codecs {

// LHA methods, as Header.Method for DecodeLha.
inline constexpr std::uint32_t kLhaStored = 0;  // -lh0-, -lz4-
inline constexpr std::uint32_t kLhaLh1 = 1;     // dynamic Huffman, 4 KB window
inline constexpr std::uint32_t kLhaLh4 = 4;     // static Huffman blocks, 4 KB window
inline constexpr std::uint32_t kLhaLh5 = 5;     // 8 KB
inline constexpr std::uint32_t kLhaLh6 = 6;     // 32 KB
inline constexpr std::uint32_t kLhaLh7 = 7;     // 64 KB
inline constexpr std::uint32_t kLhaLzs = 10;    // LArc, 2 KB
inline constexpr std::uint32_t kLhaLz5 = 11;    // LArc, 4 KB

// The method of a 5-byte LHA method id such as "-lh5-"; -1 for one not decoded here.
int LhaMethodOf(std::string_view id);

int DecodeLha(DecoderContext& ctx);

// ARJ methods 0 (stored), 1 to 3 (static Huffman blocks, 26 KB window) and 4 (fast coding).
int DecodeArj(DecoderContext& ctx);

// ZOO's method 2, the -lh5- coding.
int DecodeZooLzh(DecoderContext& ctx);

}  // namespace nq::codecs
