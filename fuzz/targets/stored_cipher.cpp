// The stored copy (method 0) through the traditional cipher.
#include "decoder_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nq::fuzz::RunDecoder(data, size, 0, true);
  return 0;
}
