/*
 * Rejects every entry with an unsupported-method error and returns -1.
 */
#include "codecs/method_decoders.h"

namespace nq::codecs {

int InflateEntry(DecoderContext& ctx) {
  ctx.ReportError(kMsgUnsupportedMethod);
  return -1;
}

}  // namespace nq::codecs
