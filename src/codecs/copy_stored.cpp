/*
 * Copies a stored entry's bytes from input to output in blocks of at most 32 KiB, deciphering and
 * checksumming on the way out. It reports progress and stops on cancel or on a read of zero bytes.
 * Returns the bytes still missing, 0 when the copy is complete.
 */
#include <algorithm>
#include <vector>

#include "codecs/method_decoders.h"

namespace nq::codecs {

std::int64_t CopyStored(DecoderContext& ctx, int checksumKind) {
  constexpr std::int64_t kBlock = 32768;
  DecodeRun& run = ctx.Run();
  const std::int64_t size = run.Header.UnpackedSize;
  std::int64_t remaining = size;
  if (remaining <= 0) return remaining;

  const bool encrypted = (run.Header.BitFlag & 1) != 0;
  auto block = static_cast<std::uint32_t>(std::min(remaining, kBlock));
  std::vector<std::uint8_t> buffer(block);
  while (remaining > 0) {
    const std::uint32_t n = std::min(ctx.ReadBlock(buffer.data(), block, false), block);
    if (n == 0) break;
    remaining -= n;
    run.BytesRemaining -= n;
    // Encrypted stored data is deciphered on the way out, so the CRC sees the plain bytes.
    ctx.WriteBlock(buffer.data(), n, encrypted, checksumKind);
    if (size > remaining) ctx.ReportProgress(size - remaining, size, run.TotalPacked);
    if (ctx.Cancelled()) break;
    // The last read asks only for what is left, so no input past the entry is taken.
    if (remaining <= kBlock) block = static_cast<std::uint32_t>(remaining);
  }
  return remaining;
}

}  // namespace nq::codecs
