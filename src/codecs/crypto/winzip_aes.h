// WinZip AES entries (AE-1 and AE-2): method 99, the real method in the 0x9901 extra field.
// The entry's data is salt | 2-byte password verifier | encrypted data | 10-byte
// authentication code. Keys come from PBKDF2-HMAC-SHA1 (1,000 iterations) over the password
// and the salt; the data is AES in counter mode; the code is HMAC-SHA1 of the encrypted data.
//
// WinZipAesStream is the per-entry state beside the traditional cipher keys: the password
// test starts it, the component's block read passes every byte of the encrypted data through
// it (authenticating, then deciphering), and the end of the entry checks the code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "codecs/crypto/aes_ctr.h"
#include "codecs/crypto/hmac_sha1.h"

namespace nq::codecs {

inline constexpr std::uint16_t kMethodWinZipAes = 99;
inline constexpr std::uint16_t kExtraWinZipAes = 0x9901;
inline constexpr std::size_t kAesVerifierLength = 2;
inline constexpr std::size_t kAesAuthCodeLength = 10;
inline constexpr std::size_t kAesMaxSaltLength = 16;
inline constexpr std::uint32_t kAesKeyIterations = 1000;

// What the 0x9901 extra field says.
struct WinZipAesInfo {
  std::uint16_t Version = 0;  // 1 = AE-1 (CRC checked), 2 = AE-2 (no CRC)
  std::uint8_t Strength = 0;  // 1, 2, 3 = AES-128, -192, -256
  std::uint16_t Method = 0;   // the real compression method

  bool Valid() const { return (Version == 1 || Version == 2) && KeyLength() != 0; }
  std::size_t KeyLength() const { return Strength >= 1 && Strength <= 3 ? 8u + 8u * Strength : 0; }
  std::size_t SaltLength() const { return KeyLength() / 2; }
  // Salt, verifier and code: the bytes of the entry's data that are not encrypted data.
  std::size_t Overhead() const { return SaltLength() + kAesVerifierLength + kAesAuthCodeLength; }
  int KeyBits() const { return static_cast<int>(KeyLength() * 8); }
};

class WinZipAesStream {
 public:
  // Derives the keys from the password and the salt (salt and verifier as they open the
  // entry's data). True, and the stream ready for the entry's encryptedLength bytes, when the
  // verifier matches; false leaves the stream inactive.
  bool Begin(const WinZipAesInfo& info, std::string_view password,
             std::span<const std::uint8_t> saltAndVerifier, std::int64_t encryptedLength);
  void End() { active_ = false; }
  bool Active() const { return active_; }

  // At most count, and no more than the encrypted bytes left.
  std::uint32_t Clamp(std::uint32_t count) const;
  // The next n bytes of encrypted data: authenticated as they stand, then deciphered in place.
  void Decrypt(std::uint8_t* data, std::size_t n);
  // The next n bytes of encrypted data, authenticated only (the rest of an entry whose decoder
  // stopped early).
  void Authenticate(const std::uint8_t* data, std::size_t n);

  std::int64_t Remaining() const { return remaining_; }
  // True when every encrypted byte has been authenticated and code equals the first 10 bytes
  // of the HMAC.
  bool CodeMatches(std::span<const std::uint8_t> code);

 private:
  bool active_ = false;
  std::int64_t remaining_ = 0;
  AesCtr ctr_;
  HmacSha1 mac_;
};

}  // namespace nq::codecs
