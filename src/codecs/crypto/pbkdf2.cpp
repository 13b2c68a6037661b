/*
 * Derives out.size() bytes with PBKDF2. Each 20-byte block i is the XOR of iterations chained
 * HMACs; the first HMAC is over the salt followed by i as a big-endian 32-bit number.
 */
#include "codecs/crypto/pbkdf2.h"

#include <algorithm>

#include "codecs/crypto/hmac_sha1.h"

namespace nq::codecs {

void Pbkdf2HmacSha1(std::string_view password, std::span<const std::uint8_t> salt,
                    std::uint32_t iterations, std::span<std::uint8_t> out) {
  // The password is prepared once and reused for every HMAC.
  const HmacSha1Key key =
      HmacSha1Prepare(reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
  std::size_t done = 0;
  // Blocks are numbered from 1. Example: 34 bytes take block 1 whole and the first 14 bytes of
  // block 2.
  for (std::uint32_t blockIndex = 1; done < out.size(); ++blockIndex) {
    const std::uint8_t index[4] = {static_cast<std::uint8_t>(blockIndex >> 24),
                                   static_cast<std::uint8_t>(blockIndex >> 16),
                                   static_cast<std::uint8_t>(blockIndex >> 8),
                                   static_cast<std::uint8_t>(blockIndex)};
    HmacSha1 mac;
    HmacSha1Start(mac, key);
    HmacSha1Update(mac, salt.data(), salt.size());
    HmacSha1Update(mac, index, sizeof index);
    Sha1Digest u = HmacSha1Final(mac);
    Sha1Digest t = u;
    // An iterations value of 0 gives the same result as 1.
    for (std::uint32_t i = 1; i < iterations; ++i) {
      u = HmacSha1Of(key, u.data(), u.size());
      for (std::size_t j = 0; j < t.size(); ++j) t[j] ^= u[j];
    }
    const std::size_t take = std::min(t.size(), out.size() - done);
    std::copy_n(t.begin(), take, out.begin() + static_cast<std::ptrdiff_t>(done));
    done += take;
  }
}

}  // namespace nq::codecs
