// Runs one decoder of the older archive kinds (codecs/streamio) over a memory context.
//
// Input layout: a method byte (the entry's Header.Method), the declared unpacked size (24 bits,
// clamped to 256 KB; 0xFFFFFF leaves it unknown), then the packed data.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/memory_context.h"
#include "codecs/streamio/entry_stream.h"
#include "fuzz_input.h"

namespace nq::fuzz {

inline constexpr std::int64_t kMaxStreamSize = 256 << 10;
inline constexpr std::size_t kStreamDiskSpace = 4 << 20;  // more output than this: a runaway

inline void RunStreamDecoder(const std::uint8_t* data, std::size_t size,
                             int (*decode)(codecs::DecoderContext&)) {
  FuzzInput in(data, size);
  const std::uint8_t method = in.Byte();
  std::uint32_t declared = in.Byte();
  declared |= static_cast<std::uint32_t>(in.Byte()) << 8;
  declared |= static_cast<std::uint32_t>(in.Byte()) << 16;
  const auto packed = in.Rest();

  codecs::DecodeHeader header;
  header.Method = method;
  header.PackedSize = static_cast<std::int64_t>(packed.size());
  header.UnpackedSize =
      declared == 0xFFFFFF ? -1 : std::min<std::int64_t>(declared, kMaxStreamSize);
  header.RunTotal = header.UnpackedSize;

  codecs::testing::MemoryDecoderContext ctx(
      std::vector<std::uint8_t>(packed.begin(), packed.end()));
  ctx.diskSpace = kStreamDiskSpace;
  ctx.StartRun(std::max<std::int64_t>(header.UnpackedSize, 0), header.PackedSize);
  codecs::RunEntryDecoder(ctx, header, decode);
  if (ctx.output.size() > kStreamDiskSpace) Fail("output beyond the disk");
  if (header.UnpackedSize >= 0 &&
      static_cast<std::int64_t>(ctx.output.size()) > header.UnpackedSize) {
    Fail("output beyond the declared size");
  }
}

}  // namespace nq::fuzz
