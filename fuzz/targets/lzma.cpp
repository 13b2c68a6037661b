// The LZMA decoder (method 14); flag bit 1 asks for the end marker.
#include "decoder_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nq::fuzz::RunDecoder(data, size, 14);
  return 0;
}
