// An AES entry's data through the AES stream, one decoder (stored, Deflate or Deflate64) and
// the authentication code, the way the component reads it.
//
// Input layout: a selector byte (bits 0-1 key length 128/192/256, bit 2 AE-1, bits 3-4 the
// method), the declared unpacked size (24 bits, clamped), then the entry's data: salt |
// verifier | encrypted data | 10-byte code. The password is "Tr0ub4dor3" (that of the test
// archives); a verifier that does not fit it is replaced, so that mutated data still reaches
// the decoder.
#include <algorithm>
#include <vector>

#include "codecs/decode_entry.h"
#include "codecs/memory_context.h"
#include "codecs/crypto/pbkdf2.h"
#include "codecs/crypto/winzip_aes.h"
#include "decoder_harness.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nq::codecs;
  constexpr const char* kPassword = "Tr0ub4dor3";
  constexpr std::uint16_t kMethods[] = {0, 8, 9, 8};
  nq::fuzz::FuzzInput in(data, size);
  const std::uint8_t selector = in.Byte();
  std::uint32_t declared = in.Byte();
  declared |= static_cast<std::uint32_t>(in.Byte()) << 8;
  declared |= static_cast<std::uint32_t>(in.Byte()) << 16;
  const WinZipAesInfo info{static_cast<std::uint16_t>((selector & 4) ? 1 : 2),
                           static_cast<std::uint8_t>((selector & 3) % 3 + 1),
                           kMethods[(selector >> 3) & 3]};
  const auto rest = in.Rest();
  std::vector<std::uint8_t> entry(rest.begin(), rest.end());
  const std::size_t head = info.SaltLength() + kAesVerifierLength;
  if (entry.size() < head) return 0;

  std::vector<std::uint8_t> keys(2 * info.KeyLength() + kAesVerifierLength);
  Pbkdf2HmacSha1(kPassword, std::span(entry.data(), info.SaltLength()), kAesKeyIterations, keys);
  std::copy(keys.end() - 2, keys.end(), entry.begin() + static_cast<std::ptrdiff_t>(info.SaltLength()));
  const auto encrypted = static_cast<std::int64_t>(entry.size() >= info.Overhead() ? entry.size() - info.Overhead() : 0);

  testing::MemoryDecoderContext ctx(std::vector<std::uint8_t>(entry.begin() + static_cast<std::ptrdiff_t>(head), entry.end()));
  ctx.diskSpace = nq::fuzz::kDiskSpace;
  DecodeHeader header;
  header.Method = info.Method;
  header.PackedSize = encrypted;
  header.UnpackedSize = std::min<std::int64_t>(declared, nq::fuzz::kMaxDeclaredSize);
  header.RunTotal = header.UnpackedSize;
  ctx.StartRun(header.UnpackedSize, header.PackedSize);
  WinZipAesStream& aes = ctx.Run().Aes;
  if (!aes.Begin(info, kPassword, std::span(entry.data(), head), encrypted)) nq::fuzz::Fail("verifier");
  DecodeEntry(ctx, header);
  if (ctx.output.size() > nq::fuzz::kDiskSpace) nq::fuzz::Fail("output beyond the disk");
  if (aes.Remaining() > encrypted) nq::fuzz::Fail("AES stream past its data");

  // The end of the entry: the rest of the encrypted data is authenticated, then the code read.
  const auto& input = ctx.input;
  const auto consumed = static_cast<std::size_t>(encrypted - aes.Remaining());
  aes.Authenticate(input.data() + consumed, static_cast<std::size_t>(aes.Remaining()));
  if (aes.Remaining() != 0) nq::fuzz::Fail("encrypted data left unauthenticated");
  const std::size_t codeAt = static_cast<std::size_t>(encrypted);
  if (input.size() >= codeAt + kAesAuthCodeLength)
    (void)aes.CodeMatches(std::span(input.data() + codeAt, kAesAuthCodeLength));
  return 0;
}
