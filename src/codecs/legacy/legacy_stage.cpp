/*
 * Keeps the bit input and block output used by the shrink and reduce decoders in a stage owned by
 * the run, so buffers are made once per run and reset between entries. LegacyIo reads compressed
 * blocks bounded by the run's PackedRemaining and fills the bit buffer a byte at a time. It writes
 * output a 32 KB block at a time, updating counters and progress after each write. Cancellation is
 * checked after each call into the context, and it makes the input count as ended.
 */
#include "codecs/legacy/legacy_stage.h"

#include <algorithm>
#include <cstring>

#include "codecs/method_decoders.h"

namespace nq::codecs {

LegacyStage& LegacyStageOf(DecoderContext& ctx) {
  auto& stage = ctx.Run().LegacyStages;
  // Made lazily, then kept for the run's later entries.
  if (!stage) stage = std::make_shared<LegacyStage>();
  return *stage;
}

void ResetLegacyStages(DecoderContext& ctx) {
  // A run that never had a shrunk or reduced entry has no stage; a new one starts empty.
  LegacyStage* stage = ctx.Run().LegacyStages.get();
  if (!stage) return;
  // The buffers themselves are kept; resetting the counts is enough, since reading starts at
  // InputPos and writing at OutputCount.
  stage->InputPos = 0;
  stage->InputFill = 0;
  stage->BitBuffer = 0;
  stage->BitCount = 0;
  stage->InputEnded = false;
  stage->OutputCount = 0;
}

void FlushLegacyOutput(DecoderContext& ctx) {
  // Checked first, because constructing LegacyIo would create a stage.
  if (ctx.Run().LegacyStages) LegacyIo(ctx).Flush();
}

void LegacyIo::PutBytes(const std::uint8_t* bytes, std::uint32_t count) {
  while (count > 0) {
    // Example: with 32,760 bytes buffered and 20 to add, 8 fill the block, it is flushed, and the
    // other 12 start the next block.
    const std::uint32_t room = kLegacyBlockSize - stage_.OutputCount;
    const std::uint32_t n = std::min(room, count);
    std::memcpy(stage_.Output.data() + stage_.OutputCount, bytes, n);
    stage_.OutputCount += n;
    bytes += n;
    count -= n;
    if (stage_.OutputCount == kLegacyBlockSize) Flush();
  }
}

void LegacyIo::Flush() {
  const std::uint32_t count = stage_.OutputCount;
  if (count == 0) return;
  // Emptied before writing, so that a write which raises is not repeated by the final flush.
  stage_.OutputCount = 0;
  DecodeRun& run = ctx_.Run();
  if (ctx_.WriteBlock(stage_.Output.data(), count, false, ckCrc32) == 0) {
    ctx_.RaiseError(kMsgErrorWriting);
  }
  run.BytesRemaining -= count;
  run.EntryRemaining -= count;
  ctx_.ReportProgress(run.Header.UnpackedSize - run.EntryRemaining, run.Header.UnpackedSize,
                      run.TotalUnpacked);
  NoteCancel();
}

void LegacyIo::NoteCancel() {
  if (!ctx_.Cancelled()) return;
  // Zeroing what is left to read, together with the bit state, makes ReadBits return -1 from here
  // on.
  ctx_.Run().PackedRemaining = 0;
  stage_.InputEnded = true;
  stage_.InputPos = stage_.InputFill = 0;
  stage_.BitBuffer = 0;
  stage_.BitCount = 0;
}

bool LegacyIo::FetchBlock() {
  if (stage_.InputEnded) return false;
  DecodeRun& run = ctx_.Run();
  if (ctx_.Cancelled()) {
    NoteCancel();
    return false;
  }
  if (run.PackedRemaining <= 0) {
    stage_.InputEnded = true;
    return false;
  }
  const auto want =
      static_cast<std::uint32_t>(std::min<std::int64_t>(kLegacyBlockSize, run.PackedRemaining));
  const std::uint32_t got =
      std::min(want, ctx_.ReadBlock(stage_.Input.data(), want, (run.Header.BitFlag & 1) != 0));
  run.PackedRemaining -= got;
  stage_.InputPos = 0;
  stage_.InputFill = got;
  if (got == 0) {
    stage_.InputEnded = true;
    return false;
  }
  return true;
}

void LegacyIo::Refill() {
  // Stops once more than 56 bits are held (e.g. 50 plus one byte gives 58), or when no block
  // remains, which leaves fewer.
  while (stage_.BitCount <= 56) {
    if (stage_.InputPos == stage_.InputFill && !FetchBlock()) return;
    stage_.BitBuffer |= std::uint64_t{stage_.Input[stage_.InputPos++]} << stage_.BitCount;
    stage_.BitCount += 8;
  }
}

}  // namespace nq::codecs
