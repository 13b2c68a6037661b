// Method 14: LZMA. The entry's data starts with the encoder's version (2 bytes), the size of
// the properties (2 bytes, 5) and the properties: the lc/lp/pb byte and the dictionary size
// (4 bytes). Flag bit 1 says the stream ends with an end marker; without it, the stream ends
// at the entry's size.
#include <algorithm>

#include "codecs/lzma/lzma_decoder.h"
#include "codecs/lzma/lzma_io.h"
#include "codecs/method_decoders.h"

namespace nq::codecs {
namespace {

constexpr std::uint32_t kHeaderSize = 4;
constexpr std::uint32_t kPropertiesSize = 5;
// Output per Decode call: each is written out (and reported) before the next.
constexpr std::uint32_t kStep = 1u << 16;

}  // namespace

int DecodeLzmaEntry(DecoderContext& ctx) {
  const DecodeHeader& header = ctx.Run().Header;
  const bool endMarker = (header.BitFlag & 2) != 0;
  LzmaInput input(ctx);
  LzmaOutput output(ctx);

  if (!input.Ensure(kHeaderSize + kPropertiesSize)) {
    output.Fail(kMsgBadBlock);
    return -1;
  }
  const std::uint8_t* h = input.Pos;
  LzmaProperties props;
  if ((h[2] | (h[3] << 8)) != kPropertiesSize || !ParseLzmaProperties(h[4], props)) {
    output.Fail(kMsgBadBlock);
    return -1;
  }
  const std::uint32_t dictionary = LzmaLoadLe32(h + 5);
  input.Pos += kHeaderSize + kPropertiesSize;

  if (output.Remaining() == 0 && !endMarker) return 0;  // nothing to decode
  const std::uint64_t needed = std::min<std::uint64_t>(
      std::max<std::uint32_t>(dictionary, 4096), static_cast<std::uint64_t>(output.Remaining()));
  if (needed > kMaxLzmaDictionary) {
    output.Fail(kMsgDictionaryTooLarge);
    return -1;
  }
  LzmaDecoder decoder;
  if (!decoder.AllocateDictionary(static_cast<std::uint32_t>(needed))) {
    output.Fail(kMsgDictionaryTooLarge);
    return -1;
  }
  decoder.SetProperties(props);
  if (!input.Ensure(5) || !decoder.StartRangeCoder(input.Pos)) {
    output.Fail(kMsgBadBlock);
    return -1;
  }

  while (output.Remaining() > 0) {
    input.Top();
    const std::uint32_t room = decoder.Size() - decoder.Pos();
    const auto step = static_cast<std::uint32_t>(
        std::min<std::int64_t>({output.Remaining(), kStep, room}));
    const LzmaResult result = decoder.Decode(input.Pos, input.SafeEnd(), decoder.Pos() + step);
    if (result == LzmaResult::kBadData || input.Pos > input.End) {
      output.Fail(kMsgBadBlock);  // a distance beyond the data, or the data ended early
      return -1;
    }
    if (!output.Write(decoder.Data() + decoder.FlushStart(), decoder.Pos() - decoder.FlushStart()))
      return 0;  // a short write or a cancel: the context has said so
    decoder.Flushed();
    if (result == LzmaResult::kEndMarker && output.Remaining() > 0) {
      output.Fail(kMsgBadBlock);  // the stream ended before the entry's size
      return -1;
    }
  }
  // A match running past the entry's size, or a missing end marker, is damage.
  if (decoder.PendingMatch() > 0) {
    output.Fail(kMsgBadBlock);
    return -1;
  }
  if (endMarker) {
    input.Top();
    if (!decoder.DecodeEndMarker(input.Pos) || input.Pos > input.End) {
      output.Fail(kMsgBadBlock);
      return -1;
    }
  }
  return 0;
}

}  // namespace nq::codecs
