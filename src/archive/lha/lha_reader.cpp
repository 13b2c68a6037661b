/*
 * Implements the KindReader walk over LHA members. OpenLhaReader finds the first member header,
 * either at the given offset or after a self-extractor's stub. LhaReader then reads headers one
 * after another with ReadLhaHeader, jumping from each to the position its header gives. ReadData
 * decodes the current member through SinkDecoderContext and the LZH decoders and compares a CRC-16
 * of the output with the header's. The ended_ and end_ fields carry a truncation or damage found
 * by either method to the next NextEntry call and to EndState.
 */
#include "archive/lha/lha_reader.h"

#include <algorithm>

#include "archive/lha/lha_crc16.h"
#include "archive/lha/lha_header.h"
#include "archive/sink_decoder_context.h"
#include "codecs/lzh/lzh_decoders.h"

namespace nq::archive {
namespace {

constexpr std::int64_t kStubSearch = 1 << 20;

class LhaReader : public KindReader {
 public:
  LhaReader(std::unique_ptr<ByteSource> source, std::int64_t start)
      : source_(std::move(source)), next_(start) {}

  bool NextEntry(KindEntry& entry) override {
    if (ended_) return false;
    // A position exactly at the file's size falls through to ReadLhaHeader, which reports a clean
    // End.
    if (next_ > source_->Size()) {
      // The last member's data run past the end.
      ended_ = true;
      has_ = false;
      end_ = {KindFailure::Truncated, "the archive ends inside a member's data"};
      return false;
    }
    std::string why;
    const LhaHeaderRead read = ReadLhaHeader(*source_, next_, current_, why);
    if (read != LhaHeaderRead::Ok) {
      ended_ = true;
      has_ = false;
      // End leaves end_ at None, which EndState reports as a clean finish.
      if (read != LhaHeaderRead::End) {
        end_.Failure =
            read == LhaHeaderRead::Truncated ? KindFailure::Truncated : KindFailure::Damaged;
        end_.Message = why;
      }
      return false;
    }
    has_ = true;
    read_ = false;
    // next_ already moves past this member's data, so an entry whose data are never read is
    // skipped with no extra work.
    next_ = current_.Next;
    entry = current_.Entry;
    return true;
  }

  KindResult ReadData(EntrySink& sink, std::string_view) override {
    KindResult result;
    // Allowed once per entry, and only after a successful NextEntry.
    if (!has_ || read_) {
      result.Failure = KindFailure::Damaged;
      result.Message = "no entry to read";
      return result;
    }
    read_ = true;
    const KindEntry& e = current_.Entry;
    // Folders and symbolic links return success with nothing written.
    if (e.EntryType != KindEntry::Type::File) return result;
    const int method = codecs::LhaMethodOf(current_.MethodId);
    if (method < 0) {
      result.Failure = KindFailure::UnsupportedMethod;
      result.Message = "unsupported compression method " + current_.MethodId;
      return result;
    }
    // Decoding still goes ahead on the bytes that exist, but the next NextEntry stops with
    // Truncated.
    if (current_.DataStart + e.PackedSize > source_->Size()) {
      // Its data are cut: the next header cannot be there either.
      ended_ = true;
      end_ = {KindFailure::Truncated, "the archive ends inside a member's data"};
    }
    std::int64_t at = current_.DataStart;
    const std::int64_t end = current_.DataStart + e.PackedSize;
    LhaCrc16 crc;
    SinkDecoderContext ctx(
        [&](std::uint8_t* buffer, std::uint32_t count) -> std::uint32_t {
          // Reads are bounded by end, so the decoder never sees the next member's header; at end
          // it gets 0 bytes.
          const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, end - at));
          const std::size_t got = source_->ReadAt(at, std::span(buffer, n));
          at += static_cast<std::int64_t>(got);
          return static_cast<std::uint32_t>(got);
        },
        [&](const std::uint8_t* data, std::uint32_t count) {
          // The CRC covers every decoded byte in order, matching the header's CRC of the original
          // data.
          crc.Add(data, count);
          if (sink.Write(data, count)) return true;
          // EntrySink tells through Cancelled() why it refused; ctx.Stop records which failure
          // stopped the entry.
          ctx.Stop = sink.Cancelled() ? KindFailure::Cancelled : KindFailure::WriteFailed;
          return false;
        });
    result =
        ctx.Decode(static_cast<std::uint32_t>(method), e.PackedSize, e.Size, codecs::DecodeLha);
    // The CRC is compared only after a decode that ended without failure.
    if (result.Ok() && crc.Value() != current_.Crc16) {
      result.Failure = KindFailure::BadChecksum;
      result.Message = "CRC error: the data are not what was stored";
    }
    // A Truncated result with input left short of end means the file itself ran out, so the
    // message says so.
    if (at < end && result.Failure == KindFailure::Truncated) {
      result.Message = "the archive ends inside a member's data";
    }
    return result;
  }

  KindResult EndState() const override { return end_; }

 private:
  std::unique_ptr<ByteSource> source_;
  std::int64_t next_;
  LhaHeader current_;
  bool has_ = false, read_ = false, ended_ = false;
  KindResult end_;
};

}  // namespace

std::unique_ptr<KindReader> OpenLhaReader(std::unique_ptr<ByteSource> source, KindHost,
                                          std::int64_t offset) {
  std::int64_t start = offset;
  // A member header where the caller says (even a damaged one) is the archive; else a stub.
  std::uint8_t id[7] = {};
  const bool headerThere =
      source->ReadExactAt(offset, id) && id[2] == '-' && id[3] == 'l' && id[6] == '-';
  if (!headerThere) {
    // A self-extracting stub: the first plausible header after it.
    const std::int64_t limit = std::min(source->Size(), offset + kStubSearch);
    // The 8 spare bytes let a candidate near the end of a 64 KiB step still have its id bytes in
    // the block.
    std::vector<std::uint8_t> block(65536 + 8);
    for (std::int64_t base = offset; base < limit; base += 65536) {
      const std::size_t got = source->ReadAt(base, block);
      bool found = false;
      for (std::size_t i = 0; i + 7 <= got && !found; ++i) {
        if (block[i + 2] == '-' && block[i + 3] == 'l' && block[i + 6] == '-' &&
            LooksLikeLhaHeader(*source, base + static_cast<std::int64_t>(i))) {
          start = base + static_cast<std::int64_t>(i);
          found = true;
        }
      }
      if (found) break;
    }
  }
  // When no header is found, start stays at offset and the first NextEntry reports what
  // ReadLhaHeader makes of those bytes.
  return std::make_unique<LhaReader>(std::move(source), start);
}

}  // namespace nq::archive
