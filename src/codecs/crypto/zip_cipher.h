// The traditional PKWARE ZIP cipher: three keys, their set-up from a password, their update
// with each plain byte, and the key-stream byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nq::codecs {

struct Keys {
  std::uint32_t k0 = 0x12345678;
  std::uint32_t k1 = 0x23456789;
  std::uint32_t k2 = 0x34567890;
};

void InitKeys(Keys& keys, std::string_view password);  // resets, then feeds every byte
void UpdateKeys(Keys& keys, std::uint8_t plain);
std::uint8_t DecryptByte(const Keys& keys);
void DecipherBuffer(Keys& keys, std::uint8_t* buffer, std::size_t length);
void EncipherBuffer(Keys& keys, std::uint8_t* buffer, std::size_t length);

// Deciphers in place when decrypt is set and the archive's kind uses this cipher (the ZIP,
// JAR and BH families); otherwise leaves the bytes as they are.
void DecryptBuffer(Keys& keys, bool decrypt, bool usesZipCipher, std::uint8_t* buffer,
                   std::size_t length);

}  // namespace nq::codecs
