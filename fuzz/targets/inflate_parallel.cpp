// One deflate stream inflated on two threads in short stretches, against the plain inflate:
// the same bytes and the same verdict, whatever the data.
//
// Input layout: a flags byte (bit 0: the patient mode; bits 1-3: stretches of 64 << n bytes),
// then the deflate data.
#include <cstdint>
#include <span>
#include <vector>

#include "codecs/deflate/inflate.h"
#include "codecs/deflate/inflate_parallel.h"
#include "codecs/memory_context.h"
#include "fuzz_input.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMaxOutput = 1 << 20;
constexpr std::uint32_t kPortion = 4096 + 17;  // output is asked for in odd portions

struct Outcome {
  Bytes bytes;
  int result = 0;  // irStreamEnd, or the negative result that stopped it
};

Outcome Plain(std::span<const std::uint8_t> packed) {
  nq::codecs::InflateStream s;
  nq::codecs::InflateInit(s, -15);
  s.NextIn = packed.data();
  s.AvailIn = static_cast<std::uint32_t>(packed.size());
  Outcome o;
  std::uint8_t buffer[kPortion];
  while (o.bytes.size() < kMaxOutput) {
    s.NextOut = buffer;
    s.AvailOut = kPortion;
    const int r = nq::codecs::Inflate(s);
    o.bytes.insert(o.bytes.end(), buffer, buffer + (kPortion - s.AvailOut));
    if (r != nq::codecs::irOk) {
      o.result = r;
      break;
    }
  }
  return o;
}

Outcome Parallel(std::span<const std::uint8_t> packed, const nq::codecs::ParallelInflate::Options& options) {
  nq::codecs::testing::MemoryDecoderContext ctx(Bytes(packed.begin(), packed.end()));
  nq::codecs::ParallelInflate p(ctx, static_cast<std::int64_t>(packed.size()), options);
  Outcome o;
  std::uint8_t buffer[kPortion];
  while (o.bytes.size() < kMaxOutput) {
    const std::int32_t n = p.Read(buffer, kPortion);
    const std::uint32_t made = n >= 0 ? static_cast<std::uint32_t>(n) : kPortion - p.AvailOut();
    o.bytes.insert(o.bytes.end(), buffer, buffer + made);
    if (n < 0 || p.Ended()) {
      o.result = n < 0 ? n : nq::codecs::irStreamEnd;
      break;
    }
  }
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nq::fuzz::FuzzInput in(data, size);
  const std::uint8_t flags = in.Byte();
  const auto packed = in.Rest();
  const Outcome plain = Plain(packed);
  const Outcome parallel = Parallel(packed, {.Stretch = std::int64_t{64} << ((flags >> 1) & 7), .Patient = (flags & 1) != 0});
  // Both stop at the same place; past the output limit the one asking in portions may be ahead.
  const std::size_t compared = std::min({plain.bytes.size(), parallel.bytes.size(), kMaxOutput});
  if (!std::equal(plain.bytes.begin(), plain.bytes.begin() + static_cast<std::ptrdiff_t>(compared), parallel.bytes.begin()))
    nq::fuzz::Fail("two threads made other bytes than one");
  if (plain.bytes.size() < kMaxOutput && (plain.bytes.size() != parallel.bytes.size() || plain.result != parallel.result))
    nq::fuzz::Fail("two threads ended otherwise than one");
  return 0;
}
