// Unreduce (methods 2 to 5): the follower sets and the factor taken from the flags.
#include "decoder_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nq::fuzz::RunDecoder(data, size, 2);
  return 0;
}
