// Archive identification over any bytes: every probe stays inside the file, whatever offsets
// the stub, the resource table or the ZIP records claim.
#include <array>
#include <string_view>
#include <vector>

#include "archive/identify.h"
#include "archive/scrambled_records.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nq::archive;
  // The extension matters to a few kinds; the input's length picks one so that the bytes stay
  // exactly the archive (seeds are real archives).
  constexpr std::array<std::string_view, 6> kPaths = {
      "C:\\In\\a.zip", "C:\\In\\a.jar", "C:\\In\\a.exe", "C:\\In\\a.arj", "C:\\In\\a.r00",
      "C:\\In\\a.001"};
  MemoryByteSource source(std::vector<std::uint8_t>(data, data + size));
  ArchiveIdentity identity;
  const VolumeDecider decide = [] { return atZipMV; };
  const TArcType kind =
      Identify(source, kPaths[size % kPaths.size()], identity, decide, ScrambleStartKeys());
  if (ArcTypeName(kind).empty()) nq::fuzz::Fail("a kind outside the enumeration");
  if (identity.DataOffset > static_cast<std::int64_t>(size)) nq::fuzz::Fail("data past the end");
  return 0;
}
