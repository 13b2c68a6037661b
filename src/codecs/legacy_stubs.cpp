// Placeholders until the legacy decoders land: each method reports "Unsupported compression
// method". Delete the line of a decoder when its real implementation is added.
#include "codecs/method_decoders.h"

namespace nq::codecs {

int DecodeUnshrink(DecoderContext& ctx) { ctx.ReportError(kMsgUnsupportedMethod); return -1; }
int DecodeUnreduce(DecoderContext& ctx, int) { ctx.ReportError(kMsgUnsupportedMethod); return -1; }
int DecodeExplode(DecoderContext& ctx) { ctx.ReportError(kMsgUnsupportedMethod); return -1; }
int DecodeDeflate64(DecoderContext& ctx) { ctx.ReportError(kMsgUnsupportedMethod); return -1; }
void ResetLegacyStages(DecoderContext&) {}
void FlushLegacyOutput(DecoderContext&) {}

}  // namespace nq::codecs
