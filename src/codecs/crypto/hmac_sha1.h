// HMAC-SHA1 (RFC 2104). The key is taken once: the states after the inner and outer padded
// key blocks are kept, so each message costs no more than its own blocks plus two.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/crypto/sha1.h"

namespace nq::codecs {

struct HmacSha1Key {
  Sha1State Inner{};  // after the key XOR 0x36 block
  Sha1State Outer{};  // after the key XOR 0x5C block
};

HmacSha1Key HmacSha1Prepare(const std::uint8_t* key, std::size_t length);

// One message, fed in pieces.
struct HmacSha1 {
  Sha1State Outer{};
  Sha1 Inner;
};

void HmacSha1Start(HmacSha1& mac, const HmacSha1Key& key);
inline void HmacSha1Update(HmacSha1& mac, const void* data, std::size_t length) {
  Sha1Update(mac.Inner, data, length);
}
Sha1Digest HmacSha1Final(HmacSha1& mac);

Sha1Digest HmacSha1Of(const HmacSha1Key& key, const void* data, std::size_t length);

}  // namespace nq::codecs
