// The cabinet reader over any file: records, folders of every method, and sets whose next
// cabinet is the same bytes again (a few times over).
#include <memory>
#include <vector>

#include "archive/cab/cab_reader.h"
#include "kind_reader_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nq::archive;
  const std::vector<std::uint8_t> bytes(data, data + size);
  KindHost host;
  host.OpenVolume = [&bytes](const std::string&, int index) -> std::unique_ptr<ByteSource> {
    if (index > 3) return nullptr;
    return std::make_unique<MemoryByteSource>(bytes);
  };
  auto reader = OpenCabReader(std::make_unique<MemoryByteSource>(bytes), host);
  nq::fuzz::WalkKindReader(*reader);
  return 0;
}
