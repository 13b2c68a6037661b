// The Deflate64 decoder (method 9) with its 64 KB window and linked tables.
#include "decoder_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nq::fuzz::RunDecoder(data, size, 9);
  return 0;
}
