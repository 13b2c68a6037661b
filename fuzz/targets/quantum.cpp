// CAB Quantum folders: the arithmetic decoder, model updates and frame marks from any stream.
// The method byte picks the window (2^10 to 2^21).
#include "codecs/quantum/quantum_decoder.h"
#include "stream_harness.h"

namespace {

int DecodeWithWindow(nq::codecs::DecoderContext& ctx) {
  auto& method = ctx.Run().Header.Method;
  method = 2 | (10 + method % 12) << 8;
  return nq::codecs::DecodeCabQuantum(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nq::fuzz::RunStreamDecoder(data, size, DecodeWithWindow);
  return 0;
}
