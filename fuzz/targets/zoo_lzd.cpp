// ZOO's LZW (method 1): widths, clears and the end code from any stream.
#include "codecs/lzw/lzw_decoders.h"
#include "stream_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nq::fuzz::RunStreamDecoder(data, size, nq::codecs::DecodeZooLzd);
  return 0;
}
