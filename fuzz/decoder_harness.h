// Runs one decoder through DecodeEntry over a memory context, the way the component drives it.
//
// Input layout: a flags byte, the declared unpacked size (24 bits, clamped to 256 KB so that a
// run stays fast), then the packed data. Flag bit 0 encrypts: the packed data then starts with
// the 12-byte encryption header and is read through the cipher keyed with "test". Bits 1 and 2
// are the entry's general-purpose flags for explode (dictionary size, literal tree); bit 3 lets
// the decoder use a second thread (bzip2 decodes blocks ahead); bits 6 and 7 pick the reduce
// factor.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/decode_entry.h"
#include "codecs/memory_context.h"
#include "codecs/crypto/zip_cipher.h"
#include "fuzz_input.h"

namespace nq::fuzz {

inline constexpr std::int64_t kMaxDeclaredSize = 256 << 10;
inline constexpr std::size_t kDiskSpace = 4 << 20;  // more output than this means a runaway

inline void RunDecoder(const std::uint8_t* data, std::size_t size, std::uint32_t method,
                       bool alwaysEncrypted = false) {
  FuzzInput in(data, size);
  const std::uint8_t flags = in.Byte();
  std::uint32_t declared = in.Byte();
  declared |= static_cast<std::uint32_t>(in.Byte()) << 8;
  declared |= static_cast<std::uint32_t>(in.Byte()) << 16;
  const auto packed = in.Rest();

  codecs::DecodeHeader header;
  header.BitFlag = static_cast<std::uint16_t>((flags & 0x07) | (alwaysEncrypted ? 1 : 0));
  header.Method = method == 2 ? 2 + ((flags >> 6) & 3) : method;
  header.PackedSize = static_cast<std::int64_t>(packed.size());
  header.UnpackedSize = std::min<std::int64_t>(declared, kMaxDeclaredSize);
  header.RunTotal = header.UnpackedSize;

  codecs::testing::MemoryDecoderContext ctx(std::vector<std::uint8_t>(packed.begin(), packed.end()));
  ctx.diskSpace = kDiskSpace;
  ctx.StartRun(header.UnpackedSize, header.PackedSize);
  if (flags & 0x08) ctx.Run().DecoderThreads = 2;
  if (header.BitFlag & 1) {
    // What the password test does before decoding: the keys pass through the 12-byte header.
    codecs::InitKeys(ctx.Run().CipherKeys, "test");
    std::uint8_t encryptionHeader[12] = {};
    ctx.ReadBlock(encryptionHeader, 12, true);
  }
  codecs::DecodeEntry(ctx, header);
  if (ctx.output.size() > kDiskSpace) Fail("output beyond the disk");
}

}  // namespace nq::fuzz
