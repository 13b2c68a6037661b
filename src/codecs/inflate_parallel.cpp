/*
 * Decodes a raw deflate stream on the calling thread while a helper thread decodes a later stretch
 * of the same compressed bytes ahead of time. Compressed input is read in pieces that both threads
 * share by reference. PostFrom gives the helper a job that starts at some bit and sets the decoder
 * to stop there. When Inflate reports that stop, OnStop either takes the helper's output,
 * resolving its back-references from the decoder's history, or drops it. Read then hands out that
 * output, and Restart resumes the decoder at the bit where the output ends, with the next job
 * already posted.
 */
#include "codecs/inflate_parallel.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace nq::codecs {

using inflate_ahead::kHistorySize;

namespace {

// Compressed bytes taken per ReadPiece; the last piece holds only what is left below the limit,
// e.g. 44 KB when 300 KB are packed and 256 KB are already read.
constexpr std::size_t kPieceSize = 256 * 1024;
// Compressed bytes read past a helper's stretch for the block that straddles its end.
constexpr std::int64_t kStretchSlack = 256 * 1024;
// The helper's output: it ends at the first boundary after the soft limit, and a block that
// does not fit the room is left to the decoding thread.
constexpr std::size_t kSoftOutput = std::size_t{3} << 20;
constexpr std::size_t kMaxOutput = std::size_t{4} << 20;

}  // namespace

ParallelInflate::ParallelInflate(DecoderContext& ctx, std::int64_t packedSize)
    : ctx_(ctx), limit_(packedSize) {
  InflateInit(codec_, -15);
  // The first job starts one stretch into the data, so this thread decodes the first stretch
  // itself.
  PostFrom(kStretch * 8);
}

ParallelInflate::~ParallelInflate() {
  helper_.Drop();
  // (While the helper's output is handed on, the input stands where that output ends.)
  const std::int64_t unread = readEnd_ - (handing_ ? taken_.End / 8 : InputOffset());
  // Compressed bytes read ahead but not consumed go back to the context, capped at the largest
  // signed 32-bit count; while handing on, the byte holding the helper's end bit is counted as
  // unread.
  if (unread > 0) ctx_.UnreadInput(static_cast<std::uint32_t>(std::min<std::int64_t>(unread, 0x7FFFFFFF)));
}

std::int64_t ParallelInflate::InputOffset() const {
  // Offset of the next compressed byte not yet given to the codec: the front piece's offset plus
  // how far NextIn has moved into it, or readEnd_ when no piece is being read.
  if (!reading_ || pieces_.empty()) return readEnd_;
  return pieces_.front()->Offset + (codec_.NextIn - pieces_.front()->Bytes.data());
}

std::int64_t ParallelInflate::TotalIn() const {
  // Bits consumed, rounded up to whole bytes: 17 bits count as 3 bytes.
  return (InflateBitPosition(codec_) + 7) / 8;
}

bool ParallelInflate::ReadPiece() {
  if (inputEnded_ || readEnd_ >= limit_) return false;
  auto piece = std::make_shared<Piece>();
  piece->Offset = readEnd_;
  piece->Bytes.resize(static_cast<std::size_t>(std::min<std::int64_t>(kPieceSize, limit_ - readEnd_)));
  std::size_t got = 0;
  // ReadBlock may return less than asked, so it is called until the piece is full; a 0 marks the
  // end of the input and the piece keeps what it got.
  while (got < piece->Bytes.size()) {
    const std::uint32_t n =
        ctx_.ReadBlock(piece->Bytes.data() + got, static_cast<std::uint32_t>(piece->Bytes.size() - got), false);
    if (n == 0) {
      inputEnded_ = true;
      break;
    }
    got += n;
  }
  if (got == 0) return false;
  piece->Bytes.resize(got);
  readEnd_ += static_cast<std::int64_t>(got);
  pieces_.push_back(std::move(piece));
  return true;
}

bool ParallelInflate::NextInput() {
  // The front piece is the one the codec was reading and is now used up; later pieces, read ahead
  // for the helper, stay queued. Before the first call nothing is popped.
  if (reading_ && !pieces_.empty()) pieces_.pop_front();
  if (pieces_.empty() && !ReadPiece()) return false;
  reading_ = true;
  codec_.NextIn = pieces_.front()->Bytes.data();
  codec_.AvailIn = static_cast<std::uint32_t>(pieces_.front()->Bytes.size());
  return true;
}

void ParallelInflate::SetStop(std::int64_t bit) {
  // Kept so that Restart can apply the same stop to the restarted codec.
  stopBit_ = bit;
  InflateStopAt(codec_, bit);
}

void ParallelInflate::PostFrom(std::int64_t from) {
  // Cleared first, so that when no job is posted the decoder runs on without stopping.
  SetStop(-1);
  const std::int64_t fromByte = from / 8;
  // After one failed post, no more jobs are posted for this stream.
  if (helperFailed_ || fromByte + kStretch / 2 >= limit_) return;  // too little left to share
  // Reads until the stretch plus its slack is buffered, or until the input ends.
  while (readEnd_ < fromByte + kStretch + kStretchSlack && ReadPiece()) {
  }
  inflate_ahead::HelperJob job;
  for (const PieceRef& p : pieces_) {
    // Only pieces reaching past the start byte go to the helper; holding them by reference lets
    // this thread keep popping its own queue.
    if (p->Offset + static_cast<std::int64_t>(p->Bytes.size()) > fromByte) job.Pieces.push_back(p);
  }
  if (job.Pieces.empty()) return;
  job.From = from;
  job.Limits = {from + kStretch * 8, kSoftOutput, kMaxOutput};
  if (!helper_.Post(std::move(job))) {
    helperFailed_ = true;
    return;
  }
  SetStop(from);
}

void ParallelInflate::OnStop() {
  const std::int64_t here = InflateBitPosition(codec_);
  // Blocks until the helper reports the bit where it actually began.
  const std::int64_t start = helper_.WaitStart();
  if (start > here) {
    SetStop(start);  // boundaries the search passed over: go on to where the helper began
    return;
  }
  // Only output that starts exactly where this decoder stopped can follow its output.
  if (start == here && helper_.Take(taken_) && taken_.Start == here) {
    std::uint8_t history[kHistorySize];
    // Resolve gets the decoder's latest output, up to kHistorySize bytes, as the history before
    // the helper's start.
    const std::size_t have = InflateHistory(codec_, history);
    if (taken_.Resolve(history, have)) {
      // Output shorter than a full history cannot serve alone as Restart's window, so the old
      // history followed by the output is kept.
      if (taken_.Size < kHistorySize) {
        restartHistory_.assign(history, history + have);
        restartHistory_.insert(restartHistory_.end(), taken_.Output.get(), taken_.Output.get() + taken_.Size);
      }
      handing_ = true;
      handed_ = 0;
      ++takenStretches_;
      // The next job is posted now, counted from where the taken output ends, so it runs while
      // this output is handed out.
      PostFrom(taken_.End + kStretch * 8);
      return;
    }
  }
  helper_.Drop();  // it began where the stream has no boundary, or its output cannot be used
  // The next attempt starts one stretch past the current position.
  PostFrom(here + kStretch * 8);
}

bool ParallelInflate::Restart() {
  handing_ = false;
  const std::int64_t byte = taken_.End / 8;
  while (!pieces_.empty() && pieces_.front()->Offset + static_cast<std::int64_t>(pieces_.front()->Bytes.size()) <= byte)
    pieces_.pop_front();
  // If the queue ran dry, reading goes on until the restart byte is buffered; pieces read on the
  // way that still end before it are dropped by the loop below.
  while (readEnd_ <= byte && ReadPiece()) {
  }
  while (!pieces_.empty() && pieces_.front()->Offset + static_cast<std::int64_t>(pieces_.front()->Bytes.size()) <= byte)
    pieces_.pop_front();
  if (pieces_.empty()) return false;
  const Piece& piece = *pieces_.front();
  const auto at = static_cast<std::size_t>(byte - piece.Offset);
  const std::uint8_t* history = taken_.Output.get();
  std::size_t historySize = taken_.Size;
  if (taken_.Size < kHistorySize) {
    history = restartHistory_.data();
    historySize = restartHistory_.size();
  }
  // The byte holding the restart bit is passed on its own, and the input resumes at the following
  // byte; e.g. End 8003 gives byte 1000, and NextIn starts at byte 1001.
  InflateStartAt(codec_, taken_.End, piece.Bytes[at], history, historySize);
  // Applies again the stop that PostFrom set for the next job.
  InflateStopAt(codec_, stopBit_);
  reading_ = true;
  codec_.NextIn = piece.Bytes.data() + at + 1;
  codec_.AvailIn = static_cast<std::uint32_t>(piece.Bytes.size() - at - 1);
  return true;
}

std::int32_t ParallelInflate::Read(void* buffer, std::uint32_t count) {
  // Capped so that the count returned fits the signed result.
  count = std::min<std::uint32_t>(count, std::numeric_limits<std::int32_t>::max());
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint32_t left = count;
  while (left > 0) {
    // Helper output goes out first, by plain copies, before the decoder runs again.
    if (handing_ && handed_ < taken_.Size) {
      const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(left, taken_.Size - handed_));
      std::memcpy(out, taken_.Output.get() + handed_, n);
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
    // A stop means the decoder reached a helper's starting bit; OnStop decides whether its output
    // is taken.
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
