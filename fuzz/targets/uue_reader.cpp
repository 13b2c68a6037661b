// Encoded files in text through their reader: listing and every file's data.
#include "archive/uue/uue_reader.h"
#include "kind_reader_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nq::fuzz::WalkKindReader(data, size, nq::archive::OpenUueReader);
  return 0;
}
