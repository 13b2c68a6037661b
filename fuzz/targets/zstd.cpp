// The Zstandard decoder (method 93): frames, skippable frames, Huffman and FSE tables.
#include "decoder_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nq::fuzz::RunDecoder(data, size, 93);
  return 0;
}
