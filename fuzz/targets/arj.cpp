// ARJ members, methods 0 to 4 (the method byte picks one).
#include "codecs/lzh/lzh_decoders.h"
#include "stream_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nq::fuzz::RunStreamDecoder(data, size, nq::codecs::DecodeArj);
  return 0;
}
