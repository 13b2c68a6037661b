// Explode (method 6), with the dictionary size and tree count taken from the flags.
#include "decoder_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nq::fuzz::RunDecoder(data, size, 6);
  return 0;
}
