/*
 * Runs one WinZip AES entry. Begin derives the AES key, the HMAC key and the verifier. Decrypt and
 * Authenticate feed the ciphertext to the HMAC and count down remaining_. CodeMatches checks the
 * code once that count reaches zero.
 */
#include "codecs/crypto/winzip_aes.h"

#include <algorithm>
#include <array>

#include "codecs/crypto/pbkdf2.h"

namespace nq::codecs {

bool WinZipAesStream::Begin(const WinZipAesInfo& info, std::string_view password,
                            std::span<const std::uint8_t> saltAndVerifier,
                            std::int64_t encryptedLength) {
  active_ = false;
  const std::size_t keyLength = info.KeyLength();
  const std::size_t saltLength = info.SaltLength();
  if (keyLength == 0 || saltAndVerifier.size() < saltLength + kAesVerifierLength) return false;
  // AES key | HMAC key | verifier.
  std::array<std::uint8_t, 2 * 32 + kAesVerifierLength> derived{};
  // AES-128 needs 34 bytes here; AES-256 uses all 66.
  const std::span<std::uint8_t> keys(derived.data(), 2 * keyLength + kAesVerifierLength);
  Pbkdf2HmacSha1(password, saltAndVerifier.first(saltLength), kAesKeyIterations, keys);
  const auto verifier = saltAndVerifier.subspan(saltLength, kAesVerifierLength);
  if (!std::equal(verifier.begin(), verifier.end(), keys.begin() + static_cast<std::ptrdiff_t>(2 * keyLength)))
    return false;
  AesCtrStart(ctr_, keys.data(), keyLength);
  HmacSha1Start(mac_, HmacSha1Prepare(keys.data() + keyLength, keyLength));
  // A negative length counts as zero.
  remaining_ = std::max<std::int64_t>(encryptedLength, 0);
  active_ = true;
  return true;
}

std::uint32_t WinZipAesStream::Clamp(std::uint32_t count) const {
  return static_cast<std::uint32_t>(std::min<std::int64_t>(count, remaining_));
}

void WinZipAesStream::Decrypt(std::uint8_t* data, std::size_t n) {
  n = std::min<std::size_t>(n, static_cast<std::size_t>(remaining_));
  // The HMAC covers the encrypted bytes, so it must see them before the XOR.
  HmacSha1Update(mac_, data, n);
  AesCtrXor(ctr_, data, n);
  remaining_ -= static_cast<std::int64_t>(n);
}

void WinZipAesStream::Authenticate(const std::uint8_t* data, std::size_t n) {
  n = std::min<std::size_t>(n, static_cast<std::size_t>(remaining_));
  HmacSha1Update(mac_, data, n);
  remaining_ -= static_cast<std::int64_t>(n);
}

bool WinZipAesStream::CodeMatches(std::span<const std::uint8_t> code) {
  if (!active_ || remaining_ != 0 || code.size() != kAesAuthCodeLength) return false;
  // The HMAC is finished on a copy, so mac_ is not spent and a repeated call gives the same
  // answer.
  HmacSha1 mac = mac_;
  const Sha1Digest digest = HmacSha1Final(mac);
  // Compares the ten code bytes against the start of the 20-byte digest.
  return std::equal(code.begin(), code.end(), digest.begin());
}

}  // namespace nq::codecs
