// Unix compress: 1F 9D, a flags byte (maximum code width, block mode), then LZW codes; no size,
// no checksum, no end code.
#include "codecs/lzw/lzw_core.h"
#include "codecs/lzw/lzw_decoders.h"

namespace nq::codecs {

int DecodeCompressZ(DecoderContext& ctx) {
  StreamInput in(ctx);
  StreamWindow out(ctx, 1);
  const int magic0 = in.Byte();
  const int magic1 = in.Byte();
  const int flags = in.Byte();
  if (flags < 0) return FinishEntry(out, magic0 < 0 ? DecodeEnd::Done : DecodeEnd::CutShort);
  LzwParams params;
  params.maxBits = static_cast<unsigned>(flags & 0x1F);
  params.clearCode = (flags & 0x80) != 0;
  if (magic0 != 0x1F || magic1 != 0x9D || (flags & 0x60) != 0 || params.maxBits < 9 ||
      params.maxBits > 16) {
    return FinishEntry(out, DecodeEnd::BadData);
  }
  WindowSink sink{out};
  return FinishEntry(out, DecodeLzw(in, params, sink));
}

}  // namespace nq::codecs
