// The stored-data packer: unpacking damaged blocks never reads or writes out of bounds, and
// whatever PackData makes unpacks to the same bytes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "storage/packer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nq::storage;
  nq::fuzz::FuzzInput in(data, size);
  const std::uint8_t mode = in.Byte() % 4;
  if (mode == 0) {
    const auto plain = in.Rest();
    const std::vector<std::uint8_t> packed = PackData(plain);
    if (packed.size() > PackedSizeBound(plain.size())) nq::fuzz::Fail("packed beyond its bound");
    const auto blocks = std::span<const std::uint8_t>(packed).subspan(4);
    std::vector<std::uint8_t> out;
    const UnpackResult result = UnpackToVector(blocks, plain.size(), out);
    if (!result.Ok() || result.produced != plain.size() ||
        !std::equal(out.begin(), out.end(), plain.begin())) {
      nq::fuzz::Fail("round trip differs");
    }
    return 0;
  }
  if (mode == 3) {
    // Any declared size: the buffer may only grow with what the blocks deliver.
    const std::uint32_t declared = in.U32();
    std::vector<std::uint8_t> out;
    const UnpackResult result = UnpackToVector(in.Rest(), declared, out);
    if (result.Ok() && out.size() != declared) nq::fuzz::Fail("a whole unpack of the wrong size");
    if (out.size() > declared) nq::fuzz::Fail("unpacked beyond the declared size");
    return 0;
  }
  // Damaged data: an output of any size up to 1 MB, filled from its start.
  const std::size_t capacity = mode == 1 ? (std::size_t{in.U16()} << 4) : kPackChunkSize;
  std::vector<std::uint8_t> out(capacity);
  const auto rest = in.Rest();
  const UnpackResult result = mode == 1 ? UnpackData(rest, out) : UnpackBlock(rest, out);
  if (result.produced > out.size()) nq::fuzz::Fail("produced more than the output holds");
  return 0;
}
