// One decoder per compression method, each driven through a DecoderContext. DecodeEntry
// (decode_entry.h) picks one by the entry's method. Each returns its own result code (0 = fine);
// DecodeEntry ignores it, since the CRC verdict after the entry is what judges the output.
#pragma once

#include <cstdint>

#include "codecs/decoder_context.h"

namespace nq::codecs {

// Method 0: copies the stored bytes (deciphered in WriteBlock for encrypted entries);
// returns the count not copied.
std::int64_t CopyStored(DecoderContext& ctx, int checksumKind);
// Method 1.
int DecodeUnshrink(DecoderContext& ctx);
// Methods 2 to 5: compression factor 1 to 4.
int DecodeUnreduce(DecoderContext& ctx, int factor);
// Method 6.
int DecodeExplode(DecoderContext& ctx);
// Method 8.
int InflateEntry(DecoderContext& ctx);
// Method 9.
int DecodeDeflate64(DecoderContext& ctx);
// Method 12.
int DecodeBzip2(DecoderContext& ctx);
// Method 14 (flag bit 1: the stream ends with an end marker).
int DecodeLzmaEntry(DecoderContext& ctx);
// Method 93: Zstandard (codecs/zstd_limits.h has its limits and messages).
int DecodeZstd(DecoderContext& ctx);
// Method 95.
int DecodeXzEntry(DecoderContext& ctx);
// Method 98: PPMd variant I (codecs/ppmd_limits.h has its limits and messages).
int DecodePpmd(DecoderContext& ctx);

// The unshrink/unreduce output stage keeps up to 32 KB between flushes; DecodeEntry resets it
// before an entry and flushes it after the decoder returns, also when an exception passes.
void ResetLegacyStages(DecoderContext& ctx);
void FlushLegacyOutput(DecoderContext& ctx);

}  // namespace nq::codecs
