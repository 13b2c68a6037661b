// ZOO's method 1: LZW of 9 to 13 bits with a clear code (256) and an end code (257), without
// compress's code groups.
#include "codecs/lzw/lzw_core.h"
#include "codecs/lzw/lzw_decoders.h"

namespace nq::codecs {

int DecodeZooLzd(DecoderContext& ctx) {
  StreamInput in(ctx);
  StreamWindow out(ctx, 1);
  LzwParams params;
  params.maxBits = 13;
  params.endCode = true;
  params.groupPadding = false;
  WindowSink sink{out};
  return FinishEntry(out, DecodeLzw(in, params, sink));
}

}  // namespace nq::codecs
