/*
 * Computes HMAC-SHA1 by precomputing the SHA-1 states after the inner and outer key blocks. Each
 * message then resumes the inner state, and the finish hashes the inner digest on top of the outer
 * state.
 */
#include "codecs/crypto/hmac_sha1.h"

#include <array>

namespace nq::codecs {
namespace {

Sha1State PaddedKeyState(const std::array<std::uint8_t, kSha1BlockSize>& key, std::uint8_t pad) {
  std::array<std::uint8_t, kSha1BlockSize> block{};
  for (std::size_t i = 0; i < kSha1BlockSize; ++i) block[i] = key[i] ^ pad;
  Sha1State state = kSha1Init;
  Sha1Compress(state, block.data(), 1);
  return state;
}

}  // namespace

HmacSha1Key HmacSha1Prepare(const std::uint8_t* key, std::size_t length) {
  // Keys up to 64 bytes are zero-padded to a block; a zero length leaves all zeros.
  std::array<std::uint8_t, kSha1BlockSize> padded{};
  if (length > kSha1BlockSize) {
    const Sha1Digest digest = Sha1Of(key, length);  // long keys are hashed first
    std::copy(digest.begin(), digest.end(), padded.begin());
  } else if (length > 0) {
    std::copy(key, key + length, padded.begin());
  }
  return {PaddedKeyState(padded, 0x36), PaddedKeyState(padded, 0x5C)};
}

void HmacSha1Start(HmacSha1& mac, const HmacSha1Key& key) {
  mac.Outer = key.Outer;
  mac.Inner = Sha1{};
  mac.Inner.State = key.Inner;
  // Counts the key block already compressed, so the final length field covers 64 bytes plus the
  // message.
  mac.Inner.Length = kSha1BlockSize;
}

Sha1Digest HmacSha1Final(HmacSha1& mac) {
  const Sha1Digest inner = Sha1Final(mac.Inner);
  Sha1 outer;
  outer.State = mac.Outer;
  outer.Length = kSha1BlockSize;
  Sha1Update(outer, inner.data(), inner.size());
  return Sha1Final(outer);
}

Sha1Digest HmacSha1Of(const HmacSha1Key& key, const void* data, std::size_t length) {
  HmacSha1 mac;
  HmacSha1Start(mac, key);
  HmacSha1Update(mac, data, length);
  return HmacSha1Final(mac);
}

}  // namespace nq::codecs
