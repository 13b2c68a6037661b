/*
 * Implements the block-wise input and the ring output shared by the older decoders.
 * StreamInput::Fetch refills a 32 KB buffer from the context and charges PackedRemaining, while
 * Byte and Take drain it. StreamWindow takes Put and Copy into the ring and writes it out through
 * FlushTo on each wrap and at the end, tracking room_ against a known size. FinishEntry flushes
 * what is left and turns how the decoder ended into one message, and RunEntryDecoder resets the
 * run before calling a decoder.
 */
#include "codecs/streamio/entry_stream.h"

#include <algorithm>
#include <bit>

#include "codecs/checksum/crc32.h"

namespace nq::codecs {

StreamInput::StreamInput(DecoderContext& ctx)
    : ctx_(ctx), buf_(std::make_unique_for_overwrite<std::uint8_t[]>(kBlock)) {}

bool StreamInput::Fetch() {
  // Once ended_ is set it stays set, so a cancel or an empty read ends the input for good.
  if (ended_) return false;
  DecodeRun& run = ctx_.Run();
  if (ctx_.Cancelled() || run.PackedRemaining <= 0) {
    ended_ = true;
    return false;
  }
  // Never asks for more than the run still owes: with 100 bytes left only 100 are requested.
  const auto want = static_cast<std::uint32_t>(std::min<std::int64_t>(kBlock, run.PackedRemaining));
  const std::uint32_t got =
      std::min(want, ctx_.ReadBlock(buf_.get(), want, (run.Header.BitFlag & 1) != 0));
  run.PackedRemaining -= got;
  pos_ = 0;
  fill_ = got;
  if (got == 0) ended_ = true;
  return got != 0;
}

std::uint32_t StreamInput::Take(std::uint8_t* out, std::uint32_t count) {
  std::uint32_t taken = 0;
  while (taken < count) {
    // Take stops short only when Fetch has nothing more; callers compare the result with count.
    if (pos_ == fill_ && !Fetch()) break;
    const std::uint32_t n = std::min(count - taken, fill_ - pos_);
    std::memcpy(out + taken, buf_.get() + pos_, n);
    pos_ += n;
    taken += n;
  }
  return taken;
}

StreamWindow::StreamWindow(DecoderContext& ctx, std::uint32_t windowSize, std::uint8_t fill)
    : ctx_(ctx),
      size_(std::bit_ceil(std::max<std::uint32_t>(windowSize, 65536))),
      mask_(size_ - 1) {
  ring_ = std::make_unique_for_overwrite<std::uint8_t[]>(size_);
  std::memset(ring_.get(), fill, size_);
  const std::int64_t declared = ctx.Run().Header.UnpackedSize;
  known_ = declared >= 0;
  // An unknown size gives room_ INT64_MAX, so Full never holds and Missing reports 0.
  room_ = known_ ? declared : INT64_MAX;
}

void StreamWindow::Copy(std::uint32_t distance, std::uint32_t length) {
  // A copy longer than the room left is cut to the room and marks Overrun; the bytes beyond are
  // dropped.
  if (length > room_) {
    Overrun = true;
    length = static_cast<std::uint32_t>(room_);
  }
  // Unsigned wrap plus the mask give the source: pos_ 3, distance 5, ring 65536 gives 65534.
  std::uint32_t from = (pos_ - distance) & mask_;
  while (length > 0) {
    // A stretch where neither end wraps.
    const std::uint32_t n = std::min({length, size_ - pos_, size_ - from});
    std::uint8_t* d = ring_.get() + pos_;
    const std::uint8_t* s = ring_.get() + from;
    // With the source trailing by less than n, the forward byte loop makes distance 1 repeat one
    // byte length times, which memmove would not.
    if (from < pos_ && pos_ - from < n) {
      for (std::uint32_t i = 0; i < n; ++i) d[i] = s[i];  // repeats the last distance bytes
    } else {
      std::memmove(d, s, n);  // a source ahead of the destination is read before it is written
    }
    pos_ += n;
    from = (from + n) & mask_;
    room_ -= n;
    length -= n;
    // At the ring's end the data are flushed and writing restarts at 0; the contents stay as
    // history.
    if (pos_ == size_) Wrap();
  }
}

void StreamWindow::Wrap() {
  Flush();
  pos_ = 0;
  flushed_ = 0;
}

bool StreamWindow::FlushTo(std::int64_t end) {
  std::uint32_t count = pos_ - flushed_;
  // Pending bytes are cut so total_ never passes end: with total_ 32000, end 32768 and 1000
  // pending, 768 go out and the rest wait.
  if (end - total_ < count) count = end > total_ ? static_cast<std::uint32_t>(end - total_) : 0;
  if (count > 0 && !failed_) {
    DecodeRun& run = ctx_.Run();
    std::uint8_t* bytes = ring_.get() + flushed_;
    // The filter works on a copy so matches keep reading unfiltered bytes; scratch_ is made once,
    // at the ring's size.
    if (filter_) {
      if (!scratch_) scratch_ = std::make_unique_for_overwrite<std::uint8_t[]>(size_);
      std::memcpy(scratch_.get(), bytes, count);
      bytes = scratch_.get();
      filter_->Apply(bytes, count, total_);
    }
    const std::uint32_t written = ctx_.WriteBlock(bytes, count, false, ckCrc32);
    // After a short write, later flushes skip writing but still advance flushed_ and total_, so
    // positions stay consistent.
    if (written < count) failed_ = true;
    run.BytesRemaining -= written;
    run.EntryRemaining -= written;
    ctx_.ReportProgress(run.Header.UnpackedSize - run.EntryRemaining, run.Header.UnpackedSize,
                        run.TotalUnpacked);
    if (ctx_.Cancelled()) cancelled_ = true;
  }
  flushed_ += count;
  total_ += count;
  return !failed_ && !cancelled_;
}

int FinishEntry(StreamWindow& out, DecodeEnd end) {
  const bool flushed = out.Flush();
  DecoderContext& ctx = out.Context();
  if (out.Cancelled() || ctx.Cancelled()) return 0;
  // The order of tests is the precedence: a write failure outranks too-long data, then bad data,
  // cut-short input and a missing tail; a cancel on either side returns 0 with no message.
  int code = 0;
  if (end == DecodeEnd::WriteFailed || !flushed)
    code = kMsgErrorWriting;
  else if (out.Overrun)
    code = kMsgDataTooLong;
  else if (end == DecodeEnd::BadData)
    code = kMsgBadBlock;
  else if (end == DecodeEnd::CutShort)
    code = kMsgDataCutShort;
  else if (out.Missing() > 0)
    code = kMsgDataEndEarly;
  if (code == 0) return 0;
  ctx.Run().DataError = true;
  // A failed write was reported by the write itself.
  if (code != kMsgErrorWriting) ctx.ReportError(code);
  return code;
}

int RunEntryDecoder(DecoderContext& ctx, const DecodeHeader& header,
                    int (*decode)(DecoderContext&)) {
  DecodeRun& run = ctx.Run();
  // Header, CRC and both remaining counters are set before decode starts; only E_RAISE is caught
  // and shown, other exceptions pass through.
  run.Header = header;
  run.CrcState = kCrcInit;
  run.PackedRemaining = header.PackedSize;
  run.EntryRemaining = header.UnpackedSize;
  run.DataError = false;
  try {
    return decode(ctx);
  } catch (const E_RAISE& e) {
    ctx.ShowNotice(e.what());
    return -1;
  }
}

}  // namespace nq::codecs
