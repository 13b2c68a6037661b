/*
 * Implements the traditional ZIP stream cipher. InitKeys resets the three keys and feeds the
 * password through UpdateKeys, and DecryptByte derives each key-stream byte from k2. The buffer
 * routines XOR that byte in and then advance the keys with the plain byte, so both sides must
 * process the same bytes in the same order from the same key state.
 */
#include "codecs/crypto/zip_cipher.h"

#include "codecs/checksum/crc32.h"

namespace nq::codecs {

void InitKeys(Keys& keys, std::string_view password) {
  keys = Keys{};
  for (const char c : password) UpdateKeys(keys, static_cast<std::uint8_t>(c));
}

void UpdateKeys(Keys& keys, std::uint8_t plain) {
  keys.k0 = CrcStep(keys.k0, plain);
  keys.k1 = (keys.k1 + (keys.k0 & 0xFF)) * 134775813u + 1;
  keys.k2 = CrcStep(keys.k2, static_cast<std::uint8_t>(keys.k1 >> 24));
}

std::uint8_t DecryptByte(const Keys& keys) {
  const std::uint32_t t = (keys.k2 & 0xFFFF) | 2;
  return static_cast<std::uint8_t>((t * (t ^ 1)) >> 8);
}

void DecipherBuffer(Keys& keys, std::uint8_t* buffer, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    // The keys advance with the recovered plain byte, not the cipher byte, so the XOR has to come
    // before UpdateKeys.
    const auto plain = static_cast<std::uint8_t>(buffer[i] ^ DecryptByte(keys));
    UpdateKeys(keys, plain);
    buffer[i] = plain;
  }
}

void EncipherBuffer(Keys& keys, std::uint8_t* buffer, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t plain = buffer[i];
    buffer[i] = static_cast<std::uint8_t>(plain ^ DecryptByte(keys));
    UpdateKeys(keys, plain);
  }
}

void DecryptBuffer(Keys& keys, bool decrypt, bool usesZipCipher, std::uint8_t* buffer,
                   std::size_t length) {
  if (decrypt && usesZipCipher) DecipherBuffer(keys, buffer, length);
}

}  // namespace nq::codecs
