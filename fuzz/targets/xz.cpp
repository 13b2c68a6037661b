// The xz decoder (method 95): container, LZMA2 chunks, checks and the x86 filter.
#include "decoder_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nq::fuzz::RunDecoder(data, size, 95);
  return 0;
}
