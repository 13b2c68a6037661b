// The PPMd decoder (method 98): the model header, the range coder and the model's growth.
#include "decoder_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nq::fuzz::RunDecoder(data, size, 98);
  return 0;
}
