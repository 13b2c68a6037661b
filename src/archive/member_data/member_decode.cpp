/*
 * Decodes one archive member by wrapping its input and the sink in a DecoderContext that a codec
 * calls back into. ReadBlock pulls at most PackedSize bytes from the ByteSource starting at Offset
 * and deciphers them in place. WriteBlock hands the output to the sink and folds it into a CRC-32,
 * kept in Run().CrcState, or into a CRC-16. DecodeMember either copies stored data through
 * CopyStored or fills a DecodeHeader and runs the codec. Either way, Finish turns the recorded
 * state into a MemberOutcome.
 */
#include "archive/member_data/member_decode.h"

#include <algorithm>
#include <array>
#include <vector>

#include "codecs/checksum/crc16.h"
#include "codecs/checksum/crc32.h"
#include "codecs/streamio/entry_stream.h"

namespace nq::archive {
namespace {


// The codecs' door onto one member: input from the archive, output to the sink.
class MemberContext : public codecs::DecoderContext {
 public:
  MemberContext(const MemberInput& input, EntrySink& sink, MemberCheck check)
      : input_(input), sink_(sink), check_(check) {}

  std::uint32_t ReadBlock(std::uint8_t* buffer, std::uint32_t count, bool) override {
    // The remaining packed bytes cap each read, so a codec can never read into whatever follows
    // the member. For example, with PackedSize 100, 90 bytes consumed and a request for 32, only
    // 10 bytes are read; a result of 0 means the member's data are used up.
    const std::int64_t left = input_.PackedSize - consumed_;
    const auto want = static_cast<std::uint32_t>(std::min<std::int64_t>(count, left));
    if (want == 0) return 0;
    const std::size_t got = input_.Source->ReadAt(input_.Offset + consumed_, {buffer, want});
    // A short read from the source marks the data as truncated. Finish reports this unless a sink
    // failure or an unsupported method outranks it.
    if (got < want) shortInput_ = true;
    // consumed_ is passed before it advances, so the position is the offset of buffer[0] within
    // the member's data.
    if (input_.Decipher && got > 0)
      input_.Decipher(buffer, static_cast<std::uint32_t>(got), consumed_);
    consumed_ += static_cast<std::int64_t>(got);
    return static_cast<std::uint32_t>(got);
  }

  std::uint32_t WriteBlock(std::uint8_t* buffer, std::uint32_t count, bool, int) override {
    // Once the sink has failed, every later write reports 0 bytes, so the codec sees no progress.
    if (failure_ != KindFailure::None) return 0;
    if (!sink_.Write(buffer, count)) {
      failure_ = sink_.Cancelled() ? KindFailure::Cancelled : KindFailure::WriteFailed;
      return 0;
    }
    // The checksum is chosen by check_ alone; the int argument, such as CopyStored's ckCrc32, is
    // ignored.
    if (check_ == MemberCheck::Crc32)
      Run().CrcState = codecs::CrcUpdate32(buffer, count, Run().CrcState);
    else
      crc16_ = Crc16Update(crc16_, buffer, count);
    written_ += count;
    return count;
  }

  void ReportProgress(std::int64_t, std::int64_t, std::int64_t) override {}
  void DoProgress(std::uint8_t, std::uint8_t) override {}
  bool Cancelled() const override {
    return failure_ == KindFailure::Cancelled || sink_.Cancelled();
  }
  void ReportError(int code) override {
    // Only the first reported code is kept; Finish falls back to it when it is given 0.
    if (firstError_ == 0) firstError_ = code;
  }
  void RaiseError(int code) override {
    // The code is recorded before throwing, so firstError_ holds it even though decoding stops
    // here.
    ReportError(code);
    throw codecs::E_RAISE("decoding failed");
  }
  void ShowNotice(const std::string&) override {}
  bool UsesZipCipher() const override { return false; }

  MemberOutcome Finish(int code) {
    MemberOutcome out;
    out.Written = written_;
    // A finished CRC-32 is the running state XORed with kCrcInit; the CRC-16 is used as it stands.
    out.Crc = check_ == MemberCheck::Crc32 ? Run().CrcState ^ codecs::kCrcInit : crc16_;
    if (code == 0) code = firstError_;
    KindResult& r = out.Result;
    // The verdict is chosen by priority: sink failure or cancellation first, then an unsupported
    // method, then truncated input, then any other code. A run with none of these leaves Result at
    // its default.
    if (failure_ != KindFailure::None || sink_.Cancelled()) {
      r.Failure = failure_ != KindFailure::None ? failure_ : KindFailure::Cancelled;
      r.Message = r.Failure == KindFailure::Cancelled ? "cancelled" : "the output could not be written";
    } else if (code == codecs::kMsgUnsupportedMethod) {
      r.Failure = KindFailure::UnsupportedMethod;
      r.Message = "unsupported compression method";
    } else if (shortInput_) {
      r.Failure = KindFailure::Truncated;
      r.Message = "the archive ends inside the entry's data";
    } else if (code != 0) {
      r.Failure = KindFailure::Damaged;
      r.Message = code == codecs::kMsgDataEndEarly || code == codecs::kMsgDataCutShort
                      ? "the compressed data end before the entry's size"
                  : code == codecs::kMsgDataTooLong ? "the compressed data run past the entry's size"
                                                    : "the compressed data are damaged";
    }
    return out;
  }

  std::uint32_t CopyStored() {
    // The buffer size is clamped to between 1 and kBlock, so an empty member still gets a valid
    // 1-byte buffer, although the loop never runs.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(
        std::clamp<std::int64_t>(input_.PackedSize, 1, codecs::StreamInput::kBlock)));
    while (consumed_ < input_.PackedSize && failure_ == KindFailure::None && !sink_.Cancelled()) {
      const std::uint32_t got = ReadBlock(buffer.data(), static_cast<std::uint32_t>(buffer.size()), false);
      if (got == 0) break;
      WriteBlock(buffer.data(), got, false, codecs::ckCrc32);
    }
    return 0;
  }

 private:
  const MemberInput& input_;
  EntrySink& sink_;
  MemberCheck check_;
  std::int64_t consumed_ = 0;
  std::int64_t written_ = 0;
  std::uint16_t crc16_ = 0;
  bool shortInput_ = false;
  int firstError_ = 0;
  KindFailure failure_ = KindFailure::None;
};

}  // namespace

MemberOutcome DecodeMember(const MemberInput& input, EntrySink& sink, MemberCheck check) {
  MemberContext ctx(input, sink, check);
  if (!input.Decode) {
    // Only the stored path seeds the CRC-32 state here, because WriteBlock folds into whatever
    // Run().CrcState holds.
    ctx.Run().CrcState = codecs::kCrcInit;
    ctx.CopyStored();
    return ctx.Finish(0);
  }
  codecs::DecodeHeader header;
  header.Method = input.Method;
  header.PackedSize = input.PackedSize;
  header.UnpackedSize = input.UnpackedSize;
  header.RunTotal = input.UnpackedSize;
  ctx.Run().TotalUnpacked = input.UnpackedSize;
  ctx.Run().BytesRemaining = input.UnpackedSize;
  const int code = codecs::RunEntryDecoder(ctx, header, input.Decode);
  // A negative result counts as 0, so the first code reported through ReportError becomes the
  // verdict.
  return ctx.Finish(code < 0 ? 0 : code);
}

}  // namespace nq::archive
