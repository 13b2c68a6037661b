// Unshrink (method 1): code table resets and partial clears from any bit stream.
#include "decoder_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nq::fuzz::RunDecoder(data, size, 1);
  return 0;
}
