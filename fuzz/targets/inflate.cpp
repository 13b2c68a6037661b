// The inflate (method 8): any deflate stream, declared size and cipher state.
#include "decoder_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nq::fuzz::RunDecoder(data, size, 8);
  return 0;
}
