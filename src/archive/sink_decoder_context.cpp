/*
 * Adapts codecs::DecoderContext to a pair of callbacks: ReadBlock and WriteBlock pass bytes
 * through read_ and write_ until Stop is set, after which both return 0. Decode fills a
 * DecodeHeader and the run totals, runs RunEntryDecoder and turns its return code into a
 * KindResult. A set Stop outranks any decoder code. firstError_ keeps the first code reported
 * through ReportError or RaiseError and is cleared at the start of each Decode.
 */
#include "archive/sink_decoder_context.h"

#include "codecs/streamio/entry_stream.h"

namespace nq::archive {

std::string DecoderMessage(int code) {
  switch (code) {
    case codecs::kMsgBadBlock:
      return "the compressed data are damaged";
    case codecs::kMsgDataEndEarly:
      return "the compressed data end before the entry's size";
    case codecs::kMsgDataTooLong:
      return "the compressed data go on past the entry's size";
    case codecs::kMsgDataCutShort:
      return "the compressed data are cut short";
    case codecs::kMsgUnsupportedMethod:
      return "unsupported compression method";
    case codecs::kMsgStackOverflow:
      return "the compressed data are damaged (too deep)";
    default:
      return "the compressed data cannot be decoded (error " + std::to_string(code) + ")";
  }
}

// The decrypt flag is ignored; once Stop is set the decoder sees end of input.
std::uint32_t SinkDecoderContext::ReadBlock(std::uint8_t* buffer, std::uint32_t count, bool) {
  if (Stop != KindFailure::None) return 0;
  return read_(buffer, count);
}

std::uint32_t SinkDecoderContext::WriteBlock(std::uint8_t* buffer, std::uint32_t count, bool, int) {
  if (Stop != KindFailure::None) return 0;
  if (!write_(buffer, count)) {
    // A failed write records WriteFailed only when the owner has not already named a reason such
    // as Cancelled.
    if (Stop == KindFailure::None) Stop = KindFailure::WriteFailed;
    return 0;
  }
  return count;
}

void SinkDecoderContext::ReportError(int code) {
  if (firstError_ == 0) firstError_ = code;
}

void SinkDecoderContext::RaiseError(int code) {
  ReportError(code);
  // With Stop set this returns instead of throwing, leaving the decoder to notice Cancelled;
  // otherwise the first-code record is kept and the code's text is thrown.
  if (Cancelled()) return;
  throw codecs::E_RAISE(DecoderMessage(code));
}

KindResult SinkDecoderContext::Decode(std::uint32_t method, std::int64_t packed,
                                      std::int64_t unpacked,
                                      int (*decode)(codecs::DecoderContext&)) {
  codecs::DecodeHeader header;
  header.Method = method;
  header.PackedSize = packed;
  header.UnpackedSize = unpacked;
  // An unknown size of -1 is passed on unchanged into the header and the run totals.
  header.RunTotal = unpacked;
  Run().TotalUnpacked = unpacked;
  Run().BytesRemaining = unpacked;
  firstError_ = 0;
  const int rc = codecs::RunEntryDecoder(*this, header, decode);
  KindResult result;
  if (Stop != KindFailure::None) {
    result.Failure = Stop;
    result.Message =
        Stop == KindFailure::Cancelled ? "cancelled" : "the output could not be written";
    return result;
  }
  // A positive rc is the code itself; a negative rc falls back to the first reported code, or
  // kMsgBadBlock when none was reported. For example, rc = -1 with no report yields Damaged.
  const int code = rc > 0 ? rc : (rc < 0 ? (firstError_ ? firstError_ : codecs::kMsgBadBlock) : 0);
  if (code == 0) return result;
  result.Failure = code == codecs::kMsgUnsupportedMethod ? KindFailure::UnsupportedMethod
                   : code == codecs::kMsgDataCutShort    ? KindFailure::Truncated
                                                         : KindFailure::Damaged;
  result.Message = DecoderMessage(code);
  return result;
}

}  // namespace nq::archive
