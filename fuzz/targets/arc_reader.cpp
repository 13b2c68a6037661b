// Whole ARC archives through their reader: listing and every entry's data.
#include "archive/arc/arc_reader.h"
#include "kind_reader_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nq::fuzz::WalkKindReader(data, size, nq::archive::OpenArcReader);
  return 0;
}
