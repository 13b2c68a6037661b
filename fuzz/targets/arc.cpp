// ARC members of every method byte: run-length, squeeze trees, crunch and squash LZW.
#include "codecs/lzw/lzw_decoders.h"
#include "stream_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nq::fuzz::RunStreamDecoder(data, size, nq::codecs::DecodeArc);
  return 0;
}
