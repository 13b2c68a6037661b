#include "codecs/deflate/inflate_parallel.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace nq::codecs {

using inflate_ahead::kHistorySize;

namespace {

// A slot holds a helper's job (a stretch and a half, see below), a quarter more for the block
// that straddles its end, and the padding the helper reads past its end; at most three are in
// use (the inflate's, the one before the next stretch, the next stretch). Should none be free,
// the helper just gets no job.
constexpr std::size_t kSlotCount = 3;
// The least compressed data worth a helper's job.
constexpr std::int64_t kMinShare = 64 * 1024;
// The helper decodes on until the decoding thread reaches it, which is after a stretch of its
// own and the handing on of the helper's output before: so the helper may run on for half a
// stretch more, rather than wait. It stops at the first boundary after the soft limit of
// output; a block that does not fit the room is left to the decoding thread. The room is six
// times the stretch, within these bounds.
constexpr std::size_t kMinOutput = std::size_t{256} << 10;
constexpr std::size_t kMaxOutput = std::size_t{9} << 19;

}  // namespace

ParallelInflate::ParallelInflate(DecoderContext& ctx, std::int64_t packedSize, const Options& options)
    : ctx_(ctx),
      limit_(packedSize),
      options_(options) {
  options_.Stretch = std::max<std::int64_t>(options_.Stretch, 64);
  helperReach_ = options_.Stretch + options_.Stretch / 2;
  slotData_ = helperReach_ + helperReach_ / 4;
  const std::size_t room = std::clamp(static_cast<std::size_t>(options_.Stretch) * 6, kMinOutput, kMaxOutput);
  outputLimits_ = {0, room - room / 6, room};
  InflateInit(codec_, -15);
  const std::size_t slotSize = static_cast<std::size_t>(slotData_) + inflate_ahead::BitSpan::kPadding;
  if (arena_.Allocate(kSlotCount * slotSize)) {
    for (std::size_t i = 0; i < kSlotCount; ++i) free_.push_back(arena_.Data() + i * slotSize);
  }
  PostAfter(0);
}

ParallelInflate::~ParallelInflate() {
  helper_.Drop();
  // (While the helper's output is handed on, the input stands where that output ends.)
  const std::int64_t unread = readEnd_ - (handing_ ? taken_.End / 8 : InputOffset());
  if (unread > 0) ctx_.UnreadInput(static_cast<std::uint32_t>(std::min<std::int64_t>(unread, 0x7FFFFFFF)));
}

std::int64_t ParallelInflate::InputOffset() const {
  if (!reading_ || slots_.empty()) return readEnd_;
  return slots_.front().Offset + (codec_.NextIn - slots_.front().Data);
}

std::int64_t ParallelInflate::TotalIn() const {
  return (InflateBitPosition(codec_) + 7) / 8;
}

bool ParallelInflate::ReadSlot(std::int64_t size) {
  size = std::min({size, slotData_, limit_ - readEnd_});
  if (inputEnded_ || size <= 0 || free_.empty()) return false;
  Slot slot{readEnd_, 0, free_.back()};
  while (slot.Size < static_cast<std::size_t>(size)) {
    const std::uint32_t n =
        ctx_.ReadBlock(slot.Data + slot.Size, static_cast<std::uint32_t>(size - static_cast<std::int64_t>(slot.Size)), false);
    if (n == 0) {
      inputEnded_ = true;
      break;
    }
    slot.Size += n;
  }
  if (slot.Size == 0) return false;
  std::fill_n(slot.Data + slot.Size, inflate_ahead::BitSpan::kPadding, std::uint8_t{0});
  free_.pop_back();
  readEnd_ += static_cast<std::int64_t>(slot.Size);
  slots_.push_back(slot);
  return true;
}

void ParallelInflate::PopSlot() {
  free_.push_back(slots_.front().Data);
  slots_.pop_front();
}

bool ParallelInflate::NextInput() {
  if (reading_ && !slots_.empty()) PopSlot();
  if (slots_.empty() && !ReadSlot(slotData_)) return false;
  reading_ = true;
  codec_.NextIn = slots_.front().Data;
  codec_.AvailIn = static_cast<std::uint32_t>(slots_.front().Size);
  return true;
}

void ParallelInflate::SetStop(std::int64_t bit) {
  stopBit_ = bit;
  InflateStopAt(codec_, bit);
}

void ParallelInflate::PostAfter(std::int64_t here) {
  SetStop(-1);
  // A stretch for this thread first; near the end, the rest is shared in halves.
  std::int64_t from = here + std::min(options_.Stretch * 8, (limit_ * 8 - here) / 2);
  // The helper's stretch is read into a slot of its own, from the byte holding bit `from` on.
  from = std::max(from, readEnd_ * 8);
  const std::int64_t fromByte = from / 8;
  if (helperFailed_ || fromByte + std::min(kMinShare, options_.Stretch / 4) >= limit_) return;  // too little left to share
  if (readEnd_ < fromByte) ReadSlot(fromByte - readEnd_);
  if (readEnd_ != fromByte || !ReadSlot(slotData_)) return;
  inflate_ahead::HelperJob job;
  const Slot& slot = slots_.back();
  job.Input = {slot.Data, slot.Size, slot.Offset};
  job.From = from;
  job.Limits = outputLimits_;
  job.Limits.EndBit = from + helperReach_ * 8;
  if (!helper_.Post(job)) {
    helperFailed_ = true;
    return;
  }
  SetStop(from);
}

void ParallelInflate::OnStop() {
  const std::int64_t here = InflateBitPosition(codec_);
  const bool done = helper_.Take(taken_, options_.Patient);
  const bool fits =
      options_.DeclaredSize < 0 || totalOut_ + static_cast<std::int64_t>(taken_.Size) <= options_.DeclaredSize;
  if (done && fits && taken_.Start == here) {
    std::uint8_t history[kHistorySize];
    const std::size_t have = InflateHistory(codec_, history);
    if (taken_.SetHistory(history, have)) {
      // The window where the taken output ends, for the restart there.
      const std::size_t tail = std::min<std::size_t>(taken_.Size, kHistorySize);
      restartHistory_.clear();
      if (tail < kHistorySize) restartHistory_.assign(history, history + have);
      const std::size_t at = restartHistory_.size();
      restartHistory_.resize(at + tail);
      taken_.CopyOut(taken_.Size - tail, tail, restartHistory_.data() + at);
      handing_ = true;
      handed_ = 0;
      ++takenStretches_;
      PostAfter(taken_.End);
      return;
    }
  }
  // The helper began where the stream has no boundary, had not got far, or went past the
  // entry's declared size: go on from here.
  PostAfter(here);
}

bool ParallelInflate::Restart() {
  handing_ = false;
  const std::int64_t byte = taken_.End / 8;
  for (;;) {
    while (!slots_.empty() && slots_.front().Offset + static_cast<std::int64_t>(slots_.front().Size) <= byte) PopSlot();
    if (!slots_.empty() || !ReadSlot(slotData_)) break;
  }
  if (slots_.empty()) return false;
  const Slot& slot = slots_.front();
  const auto at = static_cast<std::size_t>(byte - slot.Offset);
  InflateStartAt(codec_, taken_.End, slot.Data[at], restartHistory_.data(), restartHistory_.size());
  InflateStopAt(codec_, stopBit_);
  reading_ = true;
  codec_.NextIn = slot.Data + at + 1;
  codec_.AvailIn = static_cast<std::uint32_t>(slot.Size - at - 1);
  return true;
}

std::int32_t ParallelInflate::Read(void* buffer, std::uint32_t count) {
  count = std::min<std::uint32_t>(count, std::numeric_limits<std::int32_t>::max());
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint32_t left = count;
  while (left > 0) {
    if (handing_ && handed_ < taken_.Size) {
      const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(left, taken_.Size - handed_));
      taken_.CopyOut(handed_, n, out);
      handed_ += n;
      out += n;
      left -= n;
      totalOut_ += n;
      continue;
    }
    if (handing_ && !Restart()) {
      availOut_ = left;
      return irBufError;  // the data end at a block boundary, before their final block
    }
    if (codec_.AvailIn == 0) NextInput();
    codec_.NextOut = out;
    codec_.AvailOut = left;
    const int r = Inflate(codec_);
    const std::uint32_t made = left - codec_.AvailOut;
    out += made;
    left -= made;
    totalOut_ += made;
    if (r == irStreamEnd) {
      ended_ = true;
      break;
    }
    if (r == irStopped) {
      OnStop();
      continue;
    }
    if (r < 0) {
      availOut_ = left;
      return r;
    }
  }
  availOut_ = left;
  return static_cast<std::int32_t>(count - left);
}

}  // namespace nq::codecs
