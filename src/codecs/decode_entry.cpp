/*
 * Prepares the shared DecodeRun for one entry, dispatches on the compression method to its
 * decoder, and flushes buffered legacy output afterwards. Stored entries go through CopyStored,
 * which returns the compressed bytes still left; on split archives the loop pulls further volumes
 * until none remain. Errors come back either as reported codes or as E_RAISE, which is shown and
 * swallowed; any other exception still gets a flush before it propagates.
 */
#include "codecs/decode_entry.h"

#include "codecs/checksum/crc32.h"
#include "codecs/method_decoders.h"

namespace nq::codecs {
namespace {

// Stored entries of split archives continue on the following volumes.
bool DecodeStored(DecoderContext& ctx) {
  DecodeRun& run = ctx.Run();
  run.PackedRemaining = CopyStored(ctx, ckCrc32);
  while (run.PackedRemaining > 0 && ctx.IsSplitArchive() && !ctx.Cancelled()) {
    if (!ctx.NextVolumeForStored()) return false;
    const std::int64_t before = run.PackedRemaining;
    run.Header.UnpackedSize = run.PackedRemaining;
    run.PackedRemaining = CopyStored(ctx, ckCrc32);
    if (run.PackedRemaining == before) break;  // an empty volume: the CRC verdict tells
  }
  return true;
}

bool RunDecoder(DecoderContext& ctx) {
  const std::uint32_t method = ctx.Run().Header.Method;
  switch (method) {
    case 0:
      return DecodeStored(ctx);
    case 1:
      DecodeUnshrink(ctx);
      return true;
    case 2:
    case 3:
    case 4:
    case 5:
      // Methods 2..5 are passed on as factors 1..4.
      DecodeUnreduce(ctx, static_cast<int>(method) - 1);
      return true;
    case 6:
      DecodeExplode(ctx);
      return true;
    case 8:
      InflateEntry(ctx);
      return true;
    case 9:
      DecodeDeflate64(ctx);
      return true;
    case 12:
      DecodeBzip2(ctx);
      return true;
    case 14:
      DecodeLzmaEntry(ctx);
      return true;
    case 93:
      DecodeZstd(ctx);
      return true;
    case 95:
      DecodeXzEntry(ctx);
      return true;
    case 98:
      DecodePpmd(ctx);
      return true;
    default:
      // An unknown method is only reported and still returns true; false is kept for a stored
      // entry whose next volume could not be had.
      ctx.ReportError(kMsgUnsupportedMethod);
      return true;
  }
}

}  // namespace

bool ReadsWithinPackedSize(const DecodeHeader& header) {
  return header.Method == 8 || (header.Method == 0 && header.UnpackedSize <= header.PackedSize);
}

bool DecodeEntry(DecoderContext& ctx, const DecodeHeader& header) {
  DecodeRun& run = ctx.Run();
  run.Header = header;
  ResetLegacyStages(ctx);
  run.CrcState = kCrcInit;
  // An encrypted entry's PackedSize counts the 12-byte encryption header, which the caller has
  // already read, so the compressed budget leaves it out.
  if (run.Header.BitFlag & 1) run.Header.PackedSize -= 12;
  run.PackedRemaining = run.Header.PackedSize;
  run.EntryRemaining = run.Header.UnpackedSize;
  run.DataError = false;

  bool result = true;
  try {
    result = RunDecoder(ctx);
  } catch (const E_RAISE& e) {
    ctx.ShowNotice(e.what());  // shown once; the run goes on with the next entry
  } catch (...) {
    try {
      FlushLegacyOutput(ctx);
    } catch (...) {
      // the decoder's own failure is the one worth reporting
    }
    throw;
  }
  FlushLegacyOutput(ctx);
  return result;
}

}  // namespace nq::codecs
