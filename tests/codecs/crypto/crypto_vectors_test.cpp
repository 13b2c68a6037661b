// The ciphers and hashes of encrypted entries against their published vectors (FIPS-197,
// RFC 3174, RFC 2202, RFC 6070), and every fast kernel against the portable one.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codecs/crypto/aes.h"
#include "codecs/crypto/aes_ctr.h"
#include "codecs/crypto/aes_ni.h"
#include "codecs/crypto/hmac_sha1.h"
#include "codecs/crypto/pbkdf2.h"
#include "codecs/crypto/sha1.h"
#include "codecs/crypto/sha1_shani.h"

namespace nq::codecs {
namespace {

// Reads two hex digits per byte. An odd last digit is dropped.
std::vector<std::uint8_t> Hex(const std::string& text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

template <class Bytes>
std::string ToHex(const Bytes& bytes) {
  // Lower-case digits with the high nibble first, the same form as the expected strings.
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : bytes) s += {digits[b >> 4], digits[b & 15]};
  return s;
}

// Copies every character, embedded NULs included, which the PBKDF2 case with "pass\0word" needs.
std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

TEST(Aes, Fips197Vectors) {
  struct Case { const char* key; const char* plain; const char* cipher; };
  // Key lengths of 16, 24 and 32 bytes cover all three AES key sizes.
  const Case cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
       "3925841d02dc09fbdc118597196a0b32"},
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
       "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const Case& c : cases) {
    const auto key = Hex(c.key);
    AesKey expanded;
    ASSERT_TRUE(AesExpandKey(expanded, key.data(), key.size()));
    auto block = Hex(c.plain);
    // Encrypts in place: the source and destination are the same block.
    AesEncryptBlockPortable(expanded, block.data(), block.data());
    EXPECT_EQ(ToHex(block), c.cipher) << c.key;
  }
  AesKey expanded;
  // A 20-byte key is no AES key size, so expansion must refuse it.
  EXPECT_FALSE(AesExpandKey(expanded, Hex(cases[0].key).data(), 20));
}

// Every kernel gives the key stream of the portable one, for any length and any split of the
// data into calls.
TEST(Aes, CounterModeKernelsAgree) {
  for (std::size_t keyLength : {16u, 24u, 32u}) {
    const auto key = RandomBytes(keyLength, static_cast<unsigned>(keyLength));
    AesKey expanded;
    ASSERT_TRUE(AesExpandKey(expanded, key.data(), keyLength));
    // 77 whole blocks. Every kernel starts at counter 5, so the start value has to be honoured the
    // same way.
    const auto data = RandomBytes(16 * 77, 7);
    auto expected = data;
    AesCtrXorBlocksPortable(expanded, 5, expected.data(), 77);
    if (AesNiAvailable()) {
      auto got = data;
      AesNiCtrXorBlocks(expanded, 5, got.data(), 77);
      EXPECT_EQ(got, expected) << "AES-NI, key " << keyLength;
    }
    if (AesVaesAvailable()) {
      auto got = data;
      AesVaesCtrXorBlocks(expanded, 5, got.data(), 77);
      EXPECT_EQ(got, expected) << "VAES, key " << keyLength;
    }
  }
  // Counter mode from 1, whole versus in uneven pieces; applying it twice gives the data back.
  const auto key = RandomBytes(32, 3);
  const auto data = RandomBytes(1000, 4);
  AesCtr whole;
  ASSERT_TRUE(AesCtrStart(whole, key.data(), key.size()));
  auto once = data;
  AesCtrXor(whole, once.data(), once.size());
  AesKey expanded;
  AesExpandKey(expanded, key.data(), key.size());
  auto reference = data;
  // The block function takes only whole blocks, so the data is padded to 1008 = 63 × 16 bytes and
  // trimmed back afterwards. Agreement shows that AesCtr starts its counter at 1.
  reference.resize(1008);
  AesCtrXorBlocksPortable(expanded, 1, reference.data(), 63);
  reference.resize(1000);
  EXPECT_EQ(once, reference);
  AesCtr pieces;
  AesCtrStart(pieces, key.data(), key.size());
  std::size_t at = 0;
  // The pieces add up to 1 + 15 + 16 + 17 + 300 + 5 + 646 = 1000 and cross block edges in the
  // middle of a block, so AesCtr must keep unused key stream from one call to the next.
  for (std::size_t step : {1u, 15u, 16u, 17u, 300u, 5u, 646u}) {
    AesCtrXor(pieces, once.data() + at, step);
    at += step;
  }
  ASSERT_EQ(at, data.size());
  // Counter mode only xors in a key stream, so a second pass over `once` gives the original data
  // back.
  EXPECT_EQ(once, data);
}

TEST(Sha1, Rfc3174Vectors) {
  EXPECT_EQ(ToHex(Sha1Of("abc", 3)), "a9993e364706816aba3e25717850c26c9cd0d89d");
  const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(ToHex(Sha1Of(two.data(), two.size())), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  Sha1 million;
  const std::string as(1000, 'a');
  // A thousand updates of 1000 'a' bytes hash one million bytes without one huge buffer.
  for (int i = 0; i < 1000; ++i) Sha1Update(million, as.data(), as.size());
  EXPECT_EQ(ToHex(Sha1Final(million)), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  Sha1 repeated;
  const std::string eight = "0123456701234567012345670123456701234567012345670123456701234567";
  // Ten copies of the 64-byte string hash 640 bytes, exactly ten blocks.
  for (int i = 0; i < 10; ++i) Sha1Update(repeated, eight.data(), eight.size());
  EXPECT_EQ(ToHex(Sha1Final(repeated)), "dea356a2cddd90c7a7ecedc5ebb563934f460452");
  EXPECT_EQ(ToHex(Sha1Of("", 0)), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Sha1, KernelsAgreeAndPiecesMatchWhole) {
  const auto data = RandomBytes(64 * 40, 11);
  Sha1State portable = kSha1Init;
  // Raw compression of 40 blocks of 64 bytes, without padding or length, so the kernels are
  // compared directly.
  Sha1CompressPortable(portable, data.data(), 40);
  if (Sha1ShaNiAvailable()) {
    Sha1State fast = kSha1Init;
    Sha1CompressShaNi(fast, data.data(), 40);
    EXPECT_EQ(fast, portable);
  }
  // 55 bytes leave room in one block for the 0x80 byte and the 8-byte length (55 + 1 + 8 = 64); 56
  // and up to 63 need one more block; 64, 65, 119 and 2000 cross whole blocks.
  for (std::size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 2000u}) {
    Sha1 pieces;
    // Feeds the data in 7-byte pieces, with a shorter last piece, so block edges fall inside
    // calls.
    for (std::size_t at = 0; at < length; at += 7)
      Sha1Update(pieces, data.data() + at, std::min<std::size_t>(7, length - at));
    EXPECT_EQ(Sha1Final(pieces), Sha1Of(data.data(), length)) << length;
  }
}

TEST(HmacSha1, Rfc2202Vectors) {
  struct Case { std::vector<std::uint8_t> key, data; const char* mac; };
  std::vector<std::uint8_t> key4;
  // key4 holds the bytes 1 to 25.
  for (int i = 1; i <= 25; ++i) key4.push_back(static_cast<std::uint8_t>(i));
  const Case cases[] = {
      {std::vector<std::uint8_t>(20, 0x0b), Bytes("Hi There"),
       "b617318655057264e28bc0b6fb378c8ef146be00"},
      {Bytes("Jefe"), Bytes("what do ya want for nothing?"),
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::vector<std::uint8_t>(20, 0xaa), std::vector<std::uint8_t>(50, 0xdd),
       "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {key4, std::vector<std::uint8_t>(50, 0xcd), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {std::vector<std::uint8_t>(80, 0xaa),
       Bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {std::vector<std::uint8_t>(80, 0xaa),
       Bytes("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const Case& c : cases) {
    // The key is prepared once and then used to MAC the data.
    const HmacSha1Key key = HmacSha1Prepare(c.key.data(), c.key.size());
    EXPECT_EQ(ToHex(HmacSha1Of(key, c.data.data(), c.data.size())), c.mac);
  }
}

TEST(Pbkdf2HmacSha1, Rfc6070Vectors) {
  struct Case { std::string password, salt; std::uint32_t iterations; std::size_t length; const char* key; };
  const Case cases[] = {
      {"password", "salt", 1, 20, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {"password", "salt", 2, 20, "ea600e44311f192490414fa62d3027f05da0c066"},
      {"password", "salt", 4096, 20, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16,
       "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out(c.length);
    const auto salt = Bytes(c.salt);
    // The size of `out` sets how many bytes are derived.
    Pbkdf2HmacSha1(c.password, salt, c.iterations, out);
    EXPECT_EQ(ToHex(out), c.key) << c.password << " " << c.iterations;
  }
}

}  // namespace
}  // namespace nq::codecs
