/*
 * Feeds a decoder the entry's packed bytes one block at a time, and passes its decoded bytes to
 * the context while keeping the run's remaining counts current.
 */
#include "codecs/entry_io.h"

#include <algorithm>

namespace nq::codecs {

EntryInput::EntryInput(DecoderContext& ctx)
    : ctx_(ctx),
      buffer_(kBlock),
      left_(ctx.Run().Header.PackedSize),
      decrypt_((ctx.Run().Header.BitFlag & 1) != 0) {
  Pos = End = buffer_.data();
}

bool EntryInput::Refill() {
  if (left_ <= 0) return false;
  const auto want = static_cast<std::uint32_t>(std::min<std::int64_t>(kBlock, left_));
  const std::uint32_t got = std::min(want, ctx_.ReadBlock(buffer_.data(), want, decrypt_));
  // A read that returns nothing zeroes left_, so the entry ends there even if its packed size
  // promised more, and later calls return false at once.
  left_ = got == 0 ? 0 : left_ - got;
  Pos = buffer_.data();
  End = Pos + got;
  return got != 0;
}

EntryOutput::EntryOutput(DecoderContext& ctx) : ctx_(ctx) {}

bool EntryOutput::Write(std::uint8_t* data, std::uint32_t count) {
  DecodeRun& run = ctx_.Run();
  // A size below 0 is unknown (a stream outside an archive): nothing to hold the output to.
  if (run.Header.UnpackedSize >= 0 && count > run.EntryRemaining) {
    Overflow = true;
    count = static_cast<std::uint32_t>(std::max<std::int64_t>(run.EntryRemaining, 0));
  }
  if (count == 0) return !Overflow;
  const std::uint32_t written = ctx_.WriteBlock(data, count, false, ckCrc32);
  // The counters below still drop by count after a failed write, and the false result comes from
  // written differing from count.
  if (written == 0) ctx_.RaiseError(kMsgErrorWriting);
  run.BytesRemaining -= count;
  run.EntryRemaining -= count;
  const std::int64_t size = run.Header.UnpackedSize;
  ctx_.ReportProgress(size - run.EntryRemaining, size, run.TotalUnpacked);
  return written == count && !ctx_.Cancelled();
}

void EntryOutput::Abandon() {
  DecodeRun& run = ctx_.Run();
  // The bytes the entry will never deliver are taken off the run's total once, and the entry's
  // counts are zeroed, so a second call removes nothing more.
  run.BytesRemaining -= run.EntryRemaining;
  run.EntryRemaining = 0;
  run.PackedRemaining = 0;
}

}  // namespace nq::codecs
