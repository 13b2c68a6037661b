#include <algorithm>
#include <memory>

#include "codecs/deflate/decompress_stream.h"
#include "codecs/deflate/inflate_parallel.h"
#include "codecs/method_decoders.h"

namespace nq::codecs {
namespace {

// The entry's compressed bytes as a stream: reads go to the context's ReadBlock, and moving
// back gives bytes read ahead back to it. With a limit (>= 0) it delivers no more than that
// many bytes: data that run past the entry's compressed size are cut short.
class ContextInputStream : public TStream32 {
 public:
  ContextInputStream(DecoderContext& ctx, std::int64_t limit) : ctx_(ctx), limit_(limit) {}

  std::int32_t Read(void* buffer, std::uint32_t count) override {
    if (limit_ >= 0) count = static_cast<std::uint32_t>(std::clamp<std::int64_t>(limit_ - position_, 0, count));
    if (count == 0) return 0;
    const std::uint32_t n = ctx_.ReadBlock(static_cast<std::uint8_t*>(buffer), count, false);
    position_ += n;
    return static_cast<std::int32_t>(n);
  }
  std::int32_t Write(const void*, std::uint32_t) override { return 0; }
  std::int64_t Seek(std::int64_t offset, int origin) override {
    std::int64_t target = offset;
    if (origin == os::soCurrent)
      target = position_ + offset;
    else if (origin != os::soBeginning)
      return -1;
    if (target > position_ || target < 0) return -1;  // only the bytes already read go back
    if (target < position_) ctx_.UnreadInput(static_cast<std::uint32_t>(position_ - target));
    position_ = target;
    return position_;
  }
  // The context has switched to the next volume: its bytes count from 0.
  void Restart() { position_ = 0; }

 private:
  DecoderContext& ctx_;
  std::int64_t limit_;
  std::int64_t position_ = 0;  // bytes delivered from the current volume
};

// Entries with at least this much compressed data are inflated on two threads when the run
// allows it, unless they expand more than kParallelMaxRatio times: such data inflate so fast on
// one thread (long matches) that handing on the helper's output, whose matches keep reaching
// into the history it did not know, costs more than decoding it. Measured in-process: 2.6:1
// executables 99 -> 70 ms, 3.1:1 mixed files 68 -> 64 ms, 5.8:1 headers 39 -> 44 ms.
constexpr std::int64_t kParallelMinimum = 2 * ParallelInflate::kStretch;
constexpr std::int64_t kParallelMaxRatio = 3;

// Whether the stream ended exactly at the entry's size; reports and marks the entry failed
// otherwise. failure is the negative result that stopped the inflate, or 0.
template <class Stream>
void CheckStreamEnd(DecoderContext& ctx, Stream& stream, std::int64_t size, int failure) {
  DecodeRun& run = ctx.Run();
  if (failure == 0 && !stream.Ended() && stream.TotalOut() >= size) {
    // Every byte of the entry came: the final block must end here, without another byte.
    std::uint8_t extra = 0;
    const std::int32_t r = stream.Read(&extra, 1);
    if (r > 0) {
      run.DataError = true;
      ctx.ReportError(kMsgDataTooLong);
      return;
    }
    // (A split archive's next volume is not asked for the end-of-block code alone.)
    if (r < 0 && !(r == irBufError && ctx.IsSplitArchive())) failure = r;
  }
  int code = 0;
  if (failure == irBufError) code = kMsgDataCutShort;
  else if (failure < 0) code = kMsgBadBlock;
  else if (stream.TotalOut() < size && !run.Header.SizeUnknown) code = kMsgDataEndEarly;
  if (code == 0) return;
  run.DataError = true;
  ctx.ReportError(code);
}

// Inflates the entry from `stream`; input is the plain stream's source (null for the parallel
// one, which never meets a split archive).
template <class Stream>
void DriveInflate(DecoderContext& ctx, Stream& stream, ContextInputStream* input) {
  // Output goes to the context, and progress is reported, in blocks of kBlock bytes; the
  // inflate itself runs kBatch bytes at a time, which spares it most of the cost of stopping
  // and starting (the window copy, the slow path at the buffer's end, short writes).
  constexpr std::int64_t kBlock = 32768;
  constexpr std::int64_t kBatch = 8 * kBlock;
  DecodeRun& run = ctx.Run();
  const std::int64_t size = run.Header.UnpackedSize;

  std::int64_t remaining = size;
  auto block = static_cast<std::uint32_t>(std::clamp<std::int64_t>(remaining, 0, kBlock));
  std::unique_ptr<std::uint8_t[]> own;  // made when the context offers no room of its own
  std::uint8_t* buffer = nullptr;
  std::size_t held = 0, next = 0;  // decoded bytes in the buffer, and the first not yet written
  const auto progress = [&] {
    ctx.ReportProgress(size - run.EntryRemaining, size, run.TotalUnpacked);
  };
  // Takes the next n buffered bytes (before writing them, so that a write that raises does not
  // leave them to be written again).
  const auto written = [&](std::uint32_t n) {
    std::uint8_t* const data = buffer + next;
    next += n;
    if (ctx.WriteBlock(data, n, false, ckCrc32) == 0 && n > 0) {
      ctx.RaiseError(kMsgErrorWriting);
    }
    run.BytesRemaining -= n;
    run.EntryRemaining -= n;
  };
  // Inflates the next batch. After a failure the whole blocks decoded before it are still
  // written, and `partial` holds the bytes of the block it cut short.
  int failure = 0;
  std::uint32_t partial = 0;
  const auto refill = [&] {
    next = held = 0;
    auto want = static_cast<std::uint32_t>(std::min<std::int64_t>(remaining, kBatch));
    const std::span<std::uint8_t> space = ctx.OutputSpace();
    if (space.size() >= kBlock) {
      buffer = space.data();
      want = static_cast<std::uint32_t>(std::min<std::size_t>(want, space.size() - space.size() % kBlock));
    } else {
      if (!own) own = std::make_unique_for_overwrite<std::uint8_t[]>(
                    static_cast<std::size_t>(std::clamp<std::int64_t>(remaining, 0, kBatch)));
      buffer = own.get();
    }
    const std::int32_t l = stream.Read(buffer, want);
    if (l >= 0) {
      held = static_cast<std::size_t>(l);
      return;
    }
    failure = l;
    const std::uint32_t produced = want - stream.AvailOut();
    held = produced - produced % kBlock;
    partial = produced - static_cast<std::uint32_t>(held);
  };

  while (remaining > 0 && !ctx.Cancelled()) {
    std::int64_t advance = block;
    try {
      ctx.ProcessMessages();
      if (next >= held && failure == 0) refill();
      if (next < held) {
        // A block cut short by the end of the data only accounts for what it held; the rest
        // of the entry is written off once, by the next (empty) read.
        const auto l = static_cast<std::uint32_t>(std::min<std::size_t>(block, held - next));
        advance = l;
        written(l);
      } else if (input && failure == irBufError && stream.TotalOut() < size && ctx.IsSplitArchive()) {
        if (partial > 0) written(partial);
        failure = 0;
        run.PackedRemaining = run.Header.PackedSize - stream.TotalIn();
        if (!ctx.NextVolumeForInflate()) break;
        input->Restart();
        if constexpr (requires { stream.ContinueFrom(*input); }) stream.ContinueFrom(*input);
        remaining -= partial;
        block = static_cast<std::uint32_t>(std::min(remaining, kBlock));
        progress();
        continue;
      } else {
        // End of input on an unsplit archive, corrupt data or any other failure: the rest of
        // the entry will not come.
        run.BytesRemaining -= remaining;
        run.EntryRemaining -= remaining;
        run.PackedRemaining = 0;
        progress();
        break;
      }
      progress();
    } catch (const EWriteError&) {
      throw;
    } catch (...) {
      // An error raised while writing has been reported through the error event; decoding
      // goes on with the next block.
    }
    remaining -= advance;
    block = static_cast<std::uint32_t>(std::min(remaining, kBlock));
  }
  // An empty entry without any data is fine as it is.
  if (!ctx.Cancelled() && !(size == 0 && run.Header.PackedSize == 0)) CheckStreamEnd(ctx, stream, size, failure);
}

}  // namespace

int InflateEntry(DecoderContext& ctx) {
  DecodeRun& run = ctx.Run();
  const bool encrypted = (run.Header.BitFlag & 1) != 0;
  if (run.DecoderThreads > 1 && !encrypted && !ctx.IsSplitArchive() && run.Header.PackedSize >= kParallelMinimum &&
      run.Header.UnpackedSize <= kParallelMaxRatio * run.Header.PackedSize) {
    ParallelInflate stream(ctx, run.Header.PackedSize, {.DeclaredSize = run.Header.UnpackedSize});
    DriveInflate(ctx, stream, nullptr);
    return 0;
  }
  // A split archive's entry goes on in the next volume: only an unsplit one has a limit.
  ContextInputStream input(ctx, ctx.IsSplitArchive() ? -1 : run.Header.PackedSize);
  TDecompressStream stream(input, -15);
  stream.DecryptInput = encrypted ? 1 : 0;
  stream.CipherKeys = &run.CipherKeys;
  DriveInflate(ctx, stream, &input);
  return 0;
}

}  // namespace nq::codecs
