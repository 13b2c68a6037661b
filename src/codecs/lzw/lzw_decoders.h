// The LZW decoders of the older archive kinds, and ARC's other methods: each decodes the current
// entry of a DecoderContext (sizes in its DecodeHeader; a negative UnpackedSize means the size
// is unknown) and reports faulty data as the engine's other decoders do. Each returns 0 for a
// sound entry, else the message code it reported.
#pragma once

#include "codecs/decoder_context.h"

namespace nq::codecs {

// A whole .Z stream (Unix compress): the 3-byte header, then LZW codes of 9 up to 16 bits.
int DecodeCompressZ(DecoderContext& ctx);

// An ARC or PAK member; Header.Method is the member's method byte: 1 and 2 stored, 3 packed
// (run-length), 4 squeezed (Huffman), 5 and 6 crunched (hashed 12-bit LZW, 6 then run-length),
// 8 crunched (LZW up to 12 bits), 9 squashed (LZW up to 13 bits). Others (7, the fast-hash
// crunch, and PAK's 10 and 11) report "Unsupported compression method".
int DecodeArc(DecoderContext& ctx);

// A ZOO member of method 1 (LZW up to 13 bits with an end code).
int DecodeZooLzd(DecoderContext& ctx);

}  // namespace nq::codecs
