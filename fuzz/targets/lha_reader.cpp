// The LHA reader over any file: member headers of every level with their extended headers,
// and the members' data through the decoders.
#include <memory>
#include <vector>

#include "archive/lha/lha_reader.h"
#include "kind_reader_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nq::archive;
  auto reader = OpenLhaReader(
      std::make_unique<MemoryByteSource>(std::vector<std::uint8_t>(data, data + size)), {});
  nq::fuzz::WalkKindReader(*reader);
  return 0;
}
