// The InstallShield Z reader over any file: the table of folders and files and each file's
// DCL implode stream.
#include <memory>
#include <vector>

#include "archive/msgz/msgz_reader.h"
#include "kind_reader_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nq::archive;
  auto reader = OpenMsGzReader(
      std::make_unique<MemoryByteSource>(std::vector<std::uint8_t>(data, data + size)), {});
  nq::fuzz::WalkKindReader(*reader);
  return 0;
}
