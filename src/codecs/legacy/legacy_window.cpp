/*
 * Implements the window shared by Deflate64 and explode. ReadInput brings in 32 KB blocks until
 * PackedSize bytes are read, RefillSlow tops up the bit buffer and pads with counted zero filler
 * after the end, and TakeInput serves raw bytes. Decoders write at Pos and call Flush when Pos
 * reaches Limit; Flush writes that half, reports progress and moves Limit to the other half.
 * CopyMatch copies matches in pieces that stop at each half end and at the ring wrap.
 */
#include "codecs/legacy/legacy_window.h"

#include <algorithm>

namespace nq::codecs {

LegacyWindow::LegacyWindow(DecoderContext& ctx, std::uint32_t halfSize)
    : Ring(2 * std::size_t{halfSize} + kSlack, 0),
      RingMask(2 * halfSize - 1),
      HalfSize(halfSize),
      Limit(halfSize),
      ctx_(ctx),
      input_(kInputBlock),
      remaining_(ctx.Run().Header.UnpackedSize) {
  // The input starts empty, so the first refill reads a block.
  InPos = InEnd = input_.data();
}

bool LegacyWindow::ReadInput() {
  if (inputEnded_) return false;
  const DecodeHeader& header = ctx_.Run().Header;
  const std::int64_t left = header.PackedSize - packedRead_;
  if (left <= 0) {
    inputEnded_ = true;
    return false;
  }
  const auto want = static_cast<std::uint32_t>(std::min<std::int64_t>(kInputBlock, left));
  const std::uint32_t got =
      std::min(want, ctx_.ReadBlock(input_.data(), want, (header.BitFlag & 1) != 0));
  // The cancel flag is sampled after each block read.
  Cancelled = ctx_.Cancelled();
  packedRead_ += got;
  InPos = input_.data();
  InEnd = InPos + got;
  if (got == 0) inputEnded_ = true;
  return got != 0;
}

void LegacyWindow::RefillSlow() {
  while (BitCount <= 56) {
    if (InPos == InEnd && !ReadInput()) {
      BitCount += 8;  // a zero byte of filler
      FillerBits += 8;
      continue;
    }
    BitBuffer |= std::uint64_t{*InPos++} << BitCount;
    BitCount += 8;
  }
}

std::uint32_t LegacyWindow::TakeInput(std::uint8_t* out, std::uint32_t count) {
  if (InPos == InEnd && !ReadInput()) return 0;
  const auto n = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(InEnd - InPos));
  std::memcpy(out, InPos, n);
  InPos += n;
  return n;
}

bool LegacyWindow::Flush() {
  std::uint32_t count = Pos - FlushStart;
  // Example: with 100 bytes left and 300 to write, 100 are written and Overrun is set; Overrun
  // makes this and every later flush return false.
  if (count > remaining_) {
    Overrun = true;
    count = static_cast<std::uint32_t>(std::max<std::int64_t>(remaining_, 0));
  }
  bool written = !Overrun;
  if (count > 0) {
    DecodeRun& run = ctx_.Run();
    run.BytesRemaining -= count;
    remaining_ -= count;
    written = ctx_.WriteBlock(Ring.data() + FlushStart, count, false, ckCrc32) == count && written;
    const std::int64_t size = run.Header.UnpackedSize;
    const std::uint8_t byFile = Percent(size - remaining_, size);
    const std::uint8_t byArchive =
        Percent(run.Header.RunTotal - run.BytesRemaining, run.Header.RunTotal);
    try {
      ctx_.DoProgress(byFile, byArchive);
    } catch (...) {
      // a failing progress handler does not stop the decoding
    }
    Cancelled = ctx_.Cancelled();
  }
  if (Pos == Limit) {
    // With a half of 32,768: Pos 65,536 wraps to 0 and Limit becomes 32,768, while Pos 32,768 gets
    // Limit 65,536.
    if (Pos == RingMask + 1) Pos = 0;
    Limit = Pos + HalfSize;
  }
  FlushStart = Pos;
  return written;
}

bool LegacyWindow::CopyMatch(std::uint32_t distance, std::uint32_t length) {
  std::uint8_t* const ring = Ring.data();
  while (length > 0) {
    const std::uint32_t from = (Pos - distance) & RingMask;
    std::uint32_t run = std::min(length, Limit - Pos);
    // A source past Pos lies near the ring end, so the piece stops where the ring ends, and the
    // rest is copied from 0 on the next pass.
    if (from > Pos) run = std::min(run, RingMask + 1 - from);  // the source wraps
    std::uint8_t* d = ring + Pos;
    const std::uint8_t* s = ring + from;
    // Chunk size follows the distance, so that no chunk reads a byte it writes: 16 bytes at 16 or
    // more, 8 at 8 to 15, a fill at 1, and single bytes at 2 to 7, which repeats the pattern
    // (distance 3 turns abc into abcabc).
    if (from > Pos || distance >= 16) {
      for (std::uint32_t i = 0; i < run; i += 16) std::memcpy(d + i, s + i, 16);
    } else if (distance >= 8) {
      for (std::uint32_t i = 0; i < run; i += 8) std::memcpy(d + i, s + i, 8);
    } else if (distance == 1) {
      std::memset(d, *s, run);
    } else {
      for (std::uint32_t i = 0; i < run; ++i) d[i] = s[i];
    }
    Pos += run;
    length -= run;
    // Each full half is written out before the copy goes on into the next half.
    if (Pos == Limit && !Flush()) return false;
  }
  return true;
}

}  // namespace nq::codecs
