// Unix compress (.Z): header, code widths, clears and code groups from any stream.
#include "codecs/lzw/lzw_decoders.h"
#include "stream_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nq::fuzz::RunStreamDecoder(data, size, nq::codecs::DecodeCompressZ);
  return 0;
}
