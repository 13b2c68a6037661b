// CAB LZX folders: block kinds, tree deltas, frames and E8 translation from any stream. The
// method byte picks the window (2^15 to 2^21).
#include "codecs/lzx/lzx_decoder.h"
#include "stream_harness.h"

namespace {

int DecodeWithWindow(nq::codecs::DecoderContext& ctx) {
  auto& method = ctx.Run().Header.Method;
  method = 3 | (15 + method % 7) << 8;
  return nq::codecs::DecodeCabLzx(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nq::fuzz::RunStreamDecoder(data, size, DecodeWithWindow);
  return 0;
}
