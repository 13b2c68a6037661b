/*
 * Implements the buffered entry reader and the bounded writer that the LZMA family decoders share.
 * LzmaInput pulls blocks from the context into one buffer of kCapacity plus kMargin bytes, moving
 * unread bytes to the front before each refill. LzmaOutput passes decoded bytes to the context and
 * keeps the run's remaining counts and progress in step. Fail settles those counters before
 * raising, so progress still ends at the full size when an entry is abandoned.
 */
#include "codecs/lzma/lzma_io.h"

#include <algorithm>
#include <cstring>

namespace nq::codecs {

LzmaInput::LzmaInput(DecoderContext& ctx)
    : ctx_(ctx), buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kCapacity + kMargin)) {
  Pos = End = buffer_.get();
}

bool LzmaInput::Ensure(std::uint32_t count) {
  if (Available() >= count) return true;
  if (ended_) return false;
  const std::uint32_t held = Available();
  // Moving the unread tail to the buffer's start lets a refill always reach kCapacity. It also
  // means pointers taken from Pos before this call no longer point at the same bytes.
  std::memmove(buffer_.get(), Pos, held);
  Pos = buffer_.get();
  End = Pos + held;
  const DecodeRun& run = ctx_.Run();
  const bool decrypt = (run.Header.BitFlag & 1) != 0;
  while (!ended_ && Available() < kCapacity) {
    // Reading stops at PackedSize in all. A negative remainder is clamped to 0, so want is 0, and
    // that counts as the end of the input.
    const std::int64_t left = run.Header.PackedSize - read_;
    const auto want = static_cast<std::uint32_t>(
        std::min<std::int64_t>(kCapacity - Available(), std::max<std::int64_t>(left, 0)));
    const std::uint32_t got =
        want == 0 ? 0 : std::min(want, ctx_.ReadBlock(buffer_.get() + Available(), want, decrypt));
    if (got == 0) {
      ended_ = true;
      break;
    }
    read_ += got;
    End += got;
    if (Available() >= count) break;
  }
  std::memset(buffer_.get() + Available(), 0, kMargin);
  return Available() >= count;
}

LzmaOutput::LzmaOutput(DecoderContext& ctx) : ctx_(ctx) {}

bool LzmaOutput::Write(const std::uint8_t* data, std::size_t count) {
  constexpr std::size_t kBlock = 32768;
  DecodeRun& run = ctx_.Run();
  const std::int64_t size = run.Header.UnpackedSize;
  while (count > 0) {
    const auto n = static_cast<std::uint32_t>(std::min(count, kBlock));
    ctx_.ProcessMessages();
    // WriteBlock only changes the bytes when asked to decipher them.
    const std::uint32_t written =
        ctx_.WriteBlock(const_cast<std::uint8_t*>(data), n, false, ckCrc32);
    // The counters fall by n even when the write fell short, so a stopped run has still accounted
    // for the block.
    run.BytesRemaining -= n;
    run.EntryRemaining -= n;
    ctx_.ReportProgress(size - run.EntryRemaining, size, run.TotalUnpacked);
    if (written != n || ctx_.Cancelled()) return false;
    data += n;
    count -= n;
  }
  return true;
}

void LzmaOutput::WriteOff() {
  DecodeRun& run = ctx_.Run();
  if (run.EntryRemaining <= 0) return;
  run.BytesRemaining -= run.EntryRemaining;
  run.EntryRemaining = 0;
  ctx_.ReportProgress(run.Header.UnpackedSize, run.Header.UnpackedSize, run.TotalUnpacked);
}

void LzmaOutput::Fail(int code) {
  WriteOff();
  ctx_.RaiseError(code);
}

}  // namespace nq::codecs
