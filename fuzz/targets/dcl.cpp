// PKWARE DCL implode: header, literal modes, dictionary sizes and the end marker from any
// stream.
#include "codecs/dcl/dcl_decoder.h"
#include "stream_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nq::fuzz::RunStreamDecoder(data, size, nq::codecs::DecodeDclImplode);
  return 0;
}
