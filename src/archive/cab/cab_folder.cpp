/*
 * Turns a cabinet folder's data blocks into its uncompressed bytes. AddCabSegment is called once
 * for each cabinet the folder lies in and appends that cabinet's pieces to a CabFolderPlan,
 * joining a block cut at one cabinet's end with its rest in the next. MakeCabFolderOutput then
 * picks an output by the plan's compression type. Each Next call hands back one more run of bytes
 * until it returns false, with Failure set on error. Stored and MSZIP outputs go block by block
 * through ReadCabBlock, while LZX and Quantum run a whole-folder decoder inside a DecoderPump.
 */
#include "archive/cab/cab_folder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "archive/cab/cab_records.h"
#include "archive/cab/decoder_pump.h"
#include "archive/le_read.h"
#include "archive/sink_decoder_context.h"
#include "codecs/deflate/inflate.h"
#include "codecs/lzx/lzx_decoder.h"
#include "codecs/quantum/quantum_decoder.h"

namespace nq::archive {
namespace {

// Both the largest uncompressed size a data block may declare and the size of MSZIP's carried-over
// history.
constexpr std::uint32_t kFrame = 32768;

enum : std::uint16_t { kNone = 0, kMszip = 1, kQuantum = 2, kLzx = 3 };

// Reads a block's payload (its pieces joined) and checks each piece's checksum.
bool ReadCabBlock(const CabFolderPlan& plan, std::size_t index, std::vector<std::uint8_t>& out,
                  KindResult& failure) {
  const CabBlock& b = plan.Blocks[index];
  out.clear();
  std::vector<std::uint8_t> record;
  // A block cut between cabinets has several pieces, each a record with its own header and
  // checksum; their payloads are concatenated.
  for (std::uint32_t p = b.FirstPiece; p < b.FirstPiece + b.Pieces; ++p) {
    const CabBlockPiece& piece = plan.Pieces[p];
    // A record is an 8-byte header (checksum, then packed and uncompressed sizes), the per-block
    // reserve, then the data.
    record.resize(8u + piece.Reserve + piece.Data);
    if (!piece.Source->ReadExactAt(piece.At, record)) {
      failure = {KindFailure::Truncated, "the cabinet ends inside a data block"};
      return false;
    }
    const std::uint32_t stored = Le32(record, 0);
    const std::uint8_t* payload = record.data() + 8 + piece.Reserve;
    // Peers take the checksum over the size fields alone, the published layout over the
    // reserve as well: either will do.
    const std::uint32_t dataSum = CabChecksum(payload, piece.Data, 0);
    // A stored checksum of 0 is not checked. Otherwise the payload's sum is folded with the four
    // size bytes and, failing that, with the reserve as well.
    if (stored != 0 && CabChecksum(record.data() + 4, 4, dataSum) != stored &&
        (piece.Reserve == 0 ||
         CabChecksum(record.data() + 4, 4u + piece.Reserve, dataSum) != stored)) {
      failure = {KindFailure::BadChecksum, "a data block's checksum is wrong"};
      return false;
    }
    out.insert(out.end(), payload, payload + piece.Data);
  }
  return true;
}

KindResult Damaged(const char* why) {
  return {KindFailure::Damaged, why};
}

class StoredOutput : public CabFolderOutput {
 public:
  explicit StoredOutput(std::shared_ptr<const CabFolderPlan> plan) : plan_(std::move(plan)) {}
  bool Next(const std::uint8_t*& data, std::size_t& size) override {
    if (next_ == plan_->Blocks.size()) return false;
    const std::uint16_t expected = plan_->Blocks[next_].Uncompressed;
    if (!ReadCabBlock(*plan_, next_++, buf_, Failure)) return false;
    if (buf_.size() != expected) {
      Failure = Damaged("a stored data block's sizes disagree");
      return false;
    }
    data = buf_.data();
    size = buf_.size();
    return true;
  }

 private:
  std::shared_ptr<const CabFolderPlan> plan_;
  std::size_t next_ = 0;
  std::vector<std::uint8_t> buf_;
};

// Every MSZIP block is a deflate stream of its own whose matches may reach back into the
// output of the blocks before it.
class MszipOutput : public CabFolderOutput {
 public:
  explicit MszipOutput(std::shared_ptr<const CabFolderPlan> plan)
      : plan_(std::move(plan)), out_(kFrame + 1), history_(kFrame) {}
  ~MszipOutput() override {
    if (strm_.State) codecs::InflateEnd(strm_);
  }

  bool Next(const std::uint8_t*& data, std::size_t& size) override {
    if (next_ == plan_->Blocks.size()) return false;
    const std::uint16_t expected = plan_->Blocks[next_].Uncompressed;
    if (!ReadCabBlock(*plan_, next_++, in_, Failure)) return false;
    // The payload must start with 'C','K'. The byte after the mark goes to InflateStartAt, and
    // deflate input begins after it.
    if (in_.size() < 3 || in_[0] != 'C' || in_[1] != 'K') {
      Failure = Damaged("an MSZIP block lacks its mark");
      return false;
    }
    // The raw-deflate state is made once and restarted for each block.
    if (!strm_.State && codecs::InflateInit(strm_, -15) != codecs::irOk) {
      Failure = Damaged("the inflate could not start");
      return false;
    }
    // Each block starts with the retained output of earlier blocks as its dictionary; the first
    // block has none.
    codecs::InflateStartAt(strm_, 0, in_[2], historySize_ ? history_.data() : nullptr,
                           historySize_);
    strm_.NextIn = in_.data() + 3;
    strm_.AvailIn = static_cast<std::uint32_t>(in_.size() - 3);
    strm_.NextOut = out_.data();
    strm_.AvailOut = static_cast<std::uint32_t>(out_.size());
    int rc = codecs::irOk;
    // The guard bounds the calls, so a stream that keeps answering irOk cannot loop forever.
    for (int guard = 0; rc == codecs::irOk && guard < 1 << 20; ++guard) rc = codecs::Inflate(strm_);
    const std::size_t produced = out_.size() - strm_.AvailOut;
    // Needs both a clean end and an exact size: a block declared as 32768 bytes that ends after
    // 30000 is damaged.
    if (rc != codecs::irStreamEnd || produced != expected) {
      Failure = Damaged(produced > expected ? "an MSZIP block holds more than its size"
                                            : "an MSZIP block is damaged");
      return false;
    }
    Remember(out_.data(), produced);
    data = out_.data();
    size = produced;
    return true;
  }

 private:
  // The last 32 KB of output, the next block's dictionary.
  void Remember(const std::uint8_t* bytes, std::size_t n) {
    // A block of at least 32 KB fills the history by itself.
    if (n >= kFrame) {
      std::memcpy(history_.data(), bytes + n - kFrame, kFrame);
      historySize_ = kFrame;
      return;
    }
    // After two 20000-byte blocks, the last 12768 bytes of the first are kept and the second's
    // 20000 are appended, giving 32768.
    const std::size_t keep = std::min(historySize_, kFrame - n);
    std::memmove(history_.data(), history_.data() + historySize_ - keep, keep);
    std::memcpy(history_.data() + keep, bytes, n);
    historySize_ = keep + n;
  }

  std::shared_ptr<const CabFolderPlan> plan_;
  std::size_t next_ = 0;
  std::vector<std::uint8_t> in_, out_, history_;
  std::size_t historySize_ = 0;
  codecs::InflateStream strm_;
};

// LZX and Quantum decode a whole folder in one run: they run in a pump.
class PumpedOutput : public CabFolderOutput {
 public:
  explicit PumpedOutput(std::shared_ptr<const CabFolderPlan> plan)
      : plan_(std::move(plan)), pump_([this](DecoderPump& p) { Body(p); }) {}

  bool Next(const std::uint8_t*& data, std::size_t& size) override {
    if (pump_.Next(data, size)) return true;
    // The decoder has returned: the blocks' own failure says more than the decoder's.
    Failure = blockFailure_.Ok() ? result_ : blockFailure_;
    return false;
  }

 private:
  void Body(DecoderPump& pump) {
    // The low four bits pick the method; the window bits were checked when the output was made.
    const bool quantum = (plan_->Type & 0x0F) == kQuantum;
    std::size_t block = 0, pos = 0;
    bool mark = false;
    std::vector<std::uint8_t> buf;
    SinkDecoderContext* self = nullptr;
    SinkDecoderContext ctx(
        [&](std::uint8_t* out, std::uint32_t count) -> std::uint32_t {
          std::uint32_t n = 0;
          while (n < count) {
            if (pos == buf.size()) {
              if (mark) {  // Quantum's frames each end with a 0xFF byte
                out[n++] = 0xFF;
                mark = false;
                continue;
              }
              // After a block failure no more input is given, so the decoder sees its input end
              // early.
              if (block == plan_->Blocks.size() || !blockFailure_.Ok()) break;
              pos = 0;
              if (!ReadCabBlock(*plan_, block++, buf, blockFailure_)) {
                buf.clear();  // what a failed block left is not input
                break;
              }
              mark = quantum;
              continue;
            }
            const auto take =
                static_cast<std::uint32_t>(std::min<std::size_t>(count - n, buf.size() - pos));
            std::memcpy(out + n, buf.data() + pos, take);
            pos += take;
            n += take;
          }
          return n;
        },
        [&](const std::uint8_t* data, std::uint32_t count) {
          // A refused delivery means the consumer stopped, so the decoder is told to stop as
          // cancelled through self.
          if (pump.Deliver(data, count)) return true;
          self->Stop = KindFailure::Cancelled;
          return false;
        });
    // The output callback runs only inside Decode, after self has been set here.
    self = &ctx;
    // Quantum's packed count includes one added 0xFF per block: three blocks totalling 3000 packed
    // bytes give 3003.
    const std::int64_t packed =
        plan_->Packed + (quantum ? static_cast<std::int64_t>(plan_->Blocks.size()) : 0);
    result_ = ctx.Decode(plan_->Type, packed, plan_->Size,
                         quantum ? codecs::DecodeCabQuantum : codecs::DecodeCabLzx);
  }

  std::shared_ptr<const CabFolderPlan> plan_;
  KindResult result_, blockFailure_;
  DecoderPump pump_;  // last: it stops the body before the rest goes
};

class FailedOutput : public CabFolderOutput {
 public:
  explicit FailedOutput(KindResult why) { Failure = std::move(why); }
  bool Next(const std::uint8_t*&, std::size_t&) override { return false; }
};

}  // namespace

bool AddCabSegment(CabFolderPlan& plan, ByteSource& source, std::int64_t first, std::uint16_t count,
                   std::uint8_t dataReserve, bool& splitAtEnd) {
  // splitAtEnd carries in whether the previous cabinet's last block was cut, and carries out
  // whether this cabinet's is.
  const bool joining = splitAtEnd;
  splitAtEnd = false;
  std::int64_t at = first;
  const std::int64_t fileSize = source.Size();
  for (std::uint16_t i = 0; i < count; ++i) {
    std::array<std::uint8_t, 8> h{};
    if (!source.ReadExactAt(at, h)) {
      plan.Problem = {KindFailure::Truncated, "the cabinet ends inside a folder's data blocks"};
      return false;
    }
    CabBlockPiece piece{&source, at, Le16(h, 4), dataReserve};
    const std::uint16_t uncompressed = Le16(h, 6);
    if (uncompressed > kFrame) {
      plan.Problem = Damaged("a data block is larger than 32 KB");
      return false;
    }
    // Steps past the header, reserve and data, so the bound check catches a block declared longer
    // than the file.
    at += 8 + dataReserve + piece.Data;
    if (at > fileSize) {
      plan.Problem = {KindFailure::Truncated, "the cabinet ends inside a data block"};
      return false;
    }
    plan.Pieces.push_back(piece);
    plan.Packed += piece.Data;
    // The first block of a continuing cabinet becomes one more piece of the cut block, whose
    // declared 0 is replaced by the size given here.
    if (i == 0 && joining && !plan.Blocks.empty()) {
      // The rest of the block cut at the previous cabinet's end.
      ++plan.Blocks.back().Pieces;
      plan.Blocks.back().Uncompressed = uncompressed;
    } else {
      plan.Blocks.push_back({static_cast<std::uint32_t>(plan.Pieces.size() - 1), 1, uncompressed});
    }
    plan.Size += uncompressed;
    // A last block declaring 0 uncompressed bytes is taken as cut; plan.Size grows only when its
    // rest arrives.
    if (i + 1 == count && uncompressed == 0) splitAtEnd = true;
  }
  return true;
}

std::string CabMethodName(std::uint16_t type) {
  // Bits 8 to 12 of the type; for example, type 0x1503 gives "LZX:21".
  const unsigned bits = (type >> 8) & 0x1F;
  switch (type & 0x0F) {
    case kNone:
      return "None";
    case kMszip:
      return "MSZIP";
    case kQuantum:
      return "Quantum:" + std::to_string(bits);
    case kLzx:
      return "LZX:" + std::to_string(bits);
    default:
      return "method " + std::to_string(type & 0x0F);
  }
}

std::unique_ptr<CabFolderOutput> MakeCabFolderOutput(std::shared_ptr<const CabFolderPlan> plan) {
  const unsigned bits = (plan->Type >> 8) & 0x1F;
  switch (plan->Type & 0x0F) {
    case kNone:
      return std::make_unique<StoredOutput>(std::move(plan));
    case kMszip:
      return std::make_unique<MszipOutput>(std::move(plan));
    case kLzx:
      // LZX windows of 15 to 21 bits and Quantum windows of 10 to 21 are accepted. Other widths or
      // methods fall through to a FailedOutput.
      if (bits >= 15 && bits <= 21) return std::make_unique<PumpedOutput>(std::move(plan));
      break;
    case kQuantum:
      if (bits >= 10 && bits <= 21) return std::make_unique<PumpedOutput>(std::move(plan));
      break;
    default:
      break;
  }
  // plan is moved only on the returns above, so it is still valid here.
  return std::make_unique<FailedOutput>(
      KindResult{KindFailure::UnsupportedMethod,
                 "unsupported compression method " + CabMethodName(plan->Type)});
}

}  // namespace nq::archive
