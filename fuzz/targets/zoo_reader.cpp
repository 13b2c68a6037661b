// Whole ZOO archives through their reader: listing and every entry's data.
#include "archive/zoo/zoo_reader.h"
#include "kind_reader_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nq::fuzz::WalkKindReader(data, size, nq::archive::OpenZooReader);
  return 0;
}
