// LHA members of every method the decoders know (the method byte picks one): block tables,
// adaptive trees and LArc rings from any stream.
#include "codecs/lzh/lzh_decoders.h"
#include "stream_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nq::fuzz::RunStreamDecoder(data, size, nq::codecs::DecodeLha);
  return 0;
}
