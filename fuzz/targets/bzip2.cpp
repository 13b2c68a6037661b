// The bzip2 decoder (method 12): streams, blocks, tables and both CRCs.
#include "decoder_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nq::fuzz::RunDecoder(data, size, 12);
  return 0;
}
