// Method 12: bzip2. A stream is "BZh" and a block-size digit, then blocks (each a Burrows-
// Wheeler transformed run of up to 100,000 x digit bytes: move-to-front and zero-run coded,
// Huffman coded in groups of 50 symbols with up to six tables), then an end marker with the
// stream's combined CRC. Several streams may follow one another. Every block's CRC and the
// stream CRC are checked; a block may be randomised (old encoders), which flips one bit of
// chosen bytes by a fixed table.
//
// The blocks themselves are decoded by bzip2_block.h. When the engine lets the entry use a
// second thread (large entries of runs that allow threads), a helper decodes every other block
// ahead (bzip2_lookahead.h).
#include <cstdint>
#include <memory>

#include "codecs/bzip2/bzip2_block.h"
#include "codecs/bzip2/bzip2_lookahead.h"
#include "codecs/entry_io.h"
#include "codecs/method_decoders.h"

namespace nq::codecs {
namespace {

using bzip2::BlockDecoder;
using bzip2::kBad;
using bzip2::kOk;
using bzip2::kStopped;

// The decoding thread's input when no block is decoded ahead: the entry's blocks as they come.
class EntrySource : public bzip2::ByteSource {
 public:
  explicit EntrySource(DecoderContext& ctx) : in_(ctx) {}
  bool Next(const std::uint8_t*& pos, const std::uint8_t*& end) override {
    if (!in_.Refill()) return false;
    base_ += end_ - start_;
    start_ = pos = in_.Pos;
    end_ = end = in_.End;
    return true;
  }
  std::int64_t OffsetOf(const std::uint8_t* pos) const override { return base_ + (pos - start_); }
  bool Seek(std::int64_t, const std::uint8_t*&, const std::uint8_t*&) override { return false; }

 private:
  EntryInput in_;
  std::int64_t base_ = 0;  // the offset of start_
  const std::uint8_t* start_ = nullptr;
  const std::uint8_t* end_ = nullptr;
};

class Bzip2Decoder {
 public:
  explicit Bzip2Decoder(DecoderContext& ctx);

  // 0 when every stream decoded to exactly the declared size; else the failure.
  int Run();

 private:
  int Stream();
  // The block whose magic was just read, at bit start.
  int Block(std::int64_t start, std::uint32_t& blockCrc);
  // Decodes it on this thread.
  int DecodeHere(std::uint32_t& blockCrc);
  // Sets the helper on the block after the one at bit start.
  void PostAfter(std::int64_t start);
  int Write(std::uint8_t* data, std::uint32_t count) {
    if (!out_.Write(data, count)) return out_.Overflow ? kBad : kStopped;
    return kOk;
  }

  DecoderContext& ctx_;
  EntryOutput out_;
  std::unique_ptr<bzip2::ByteSource> source_;
  bzip2::WindowSource* window_ = nullptr;  // source_ when blocks are decoded ahead
  std::unique_ptr<BlockDecoder> block_;
  std::uint32_t blockMax_ = 0;
  // Decoding ahead: the helper, the block it was last set after, and the block taken from it.
  std::unique_ptr<bzip2::Lookahead> ahead_;
  std::int64_t postedAfter_ = -1;
  bzip2::AheadBlock taken_;
};

Bzip2Decoder::Bzip2Decoder(DecoderContext& ctx) : ctx_(ctx), out_(ctx) {
  if (ctx.Run().DecoderThreads > 1) {
    auto window = std::make_unique<bzip2::WindowSource>(ctx);
    window_ = window.get();
    source_ = std::move(window);
    ahead_ = std::make_unique<bzip2::Lookahead>();
  } else {
    source_ = std::make_unique<EntrySource>(ctx);
  }
  block_ = std::make_unique<BlockDecoder>(*source_);
}

int Bzip2Decoder::Run() {
  const DecodeHeader& header = ctx_.Run().Header;
  if (header.UnpackedSize == 0 && header.PackedSize <= 0) return kOk;
  int result = Stream();
  // Further streams follow while the declared size is not reached; once it is, what follows
  // may only be streams that add nothing.
  while (result == kOk && block_->MoreInput()) {
    // Bytes after the last stream are ignored unless they begin another one.
    if (out_.Left() == 0 && !block_->AtStreamHeader()) break;
    result = Stream();
  }
  if (result == kOk && (out_.Left() > 0 || out_.Overflow)) result = kBad;
  if (result == kBad) {
    ctx_.ReportError(kMsgBadBlock);
    out_.Abandon();
  }
  return result;
}

int Bzip2Decoder::Stream() {
  BlockDecoder& in = *block_;
  if (in.Bits(24) != 0x425A68) return kBad;  // "BZh"
  const std::uint32_t digit = in.Bits(8);
  if (digit < '1' || digit > '9') return kBad;
  blockMax_ = (digit - '0') * 100000;
  in.SetBlockMax(blockMax_);
  std::uint32_t combined = 0;
  for (;;) {
    const std::int64_t start = ahead_ ? in.BitPosition() : 0;
    const std::uint32_t high = in.Bits(24), low = in.Bits(24);
    if (in.Exhausted()) return kBad;
    if ((std::uint64_t{high} << 24 | low) == bzip2::kEndMagic) {
      const std::uint32_t stored = in.Bits(32);
      if (in.Exhausted() || stored != combined) return kBad;
      in.AlignToByte();
      return kOk;
    }
    if ((std::uint64_t{high} << 24 | low) != bzip2::kBlockMagic) return kBad;
    std::uint32_t blockCrc = 0;
    if (const int r = Block(start, blockCrc); r != kOk) return r;
    combined = ((combined << 1) | (combined >> 31)) ^ blockCrc;
  }
}

int Bzip2Decoder::Block(std::int64_t start, std::uint32_t& blockCrc) {
  if (!ahead_ || postedAfter_ == start) return DecodeHere(blockCrc);
  if (!ahead_->Take(start, blockMax_, taken_) || !block_->SeekBit(taken_.End)) {
    PostAfter(start);
    return DecodeHere(blockCrc);
  }
  // The helper decoded this block: it goes on with the next but one while this one is written.
  PostAfter(taken_.End);
  blockCrc = taken_.Crc;
  // Written in the same portions as DecodeHere writes them, the last one possibly empty.
  constexpr std::size_t kPortion = 32768;
  std::uint8_t* const data = taken_.Output.data();
  const std::size_t size = taken_.Output.size();
  std::size_t done = 0;
  for (; size - done >= kPortion; done += kPortion)
    if (const int r = Write(data + done, kPortion); r != kOk) return r;
  return Write(data + done, static_cast<std::uint32_t>(size - done));
}

int Bzip2Decoder::DecodeHere(std::uint32_t& blockCrc) {
  std::uint32_t stored = 0;
  if (const int r = block_->Decode(stored); r != kOk) return r;
  std::uint32_t crc = 0xFFFFFFFF;
  const int r = block_->Emit(
      crc, [this](std::uint8_t* data, std::uint32_t count) { return Write(data, count); });
  if (r != kOk) return r;
  blockCrc = ~crc;
  return blockCrc == stored ? kOk : kBad;
}

void Bzip2Decoder::PostAfter(std::int64_t start) {
  // The helper needs the rest of this block and the whole of the next.
  const std::int64_t from = start / 8;
  window_->ReadAhead(from + 2 * std::int64_t{blockMax_} + 65536);
  postedAfter_ = start;
  if (!ahead_->Post(window_->PiecesFrom(from), start, blockMax_)) ahead_.reset();
}

}  // namespace

int DecodeBzip2(DecoderContext& ctx) {
  Bzip2Decoder decoder(ctx);
  return decoder.Run();
}

}  // namespace nq::codecs
