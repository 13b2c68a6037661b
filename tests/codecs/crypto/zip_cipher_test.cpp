/*
 * Tests the password key schedule and the stream cipher from zip_cipher.h. InitKeys resets the
 * three 32-bit keys and folds in each password byte through UpdateKeys. EncipherBuffer and
 * DecipherBuffer advance the same Keys as they work, so a buffer can be processed in pieces.
 * DecryptBuffer changes data only when both of its flags are set.
 */
#include "codecs/crypto/zip_cipher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nq::codecs {
namespace {

TEST(ZipCipher, EmptyPasswordGivesTheInitialKeys) {
  // The keys start from nonzero values, so the test shows that InitKeys resets them rather than
  // relying on a default state.
  Keys keys{1, 2, 3};
  InitKeys(keys, "");
  EXPECT_EQ(keys.k0, 0x12345678u);
  EXPECT_EQ(keys.k1, 0x23456789u);
  EXPECT_EQ(keys.k2, 0x34567890u);
}

TEST(ZipCipher, EveryPasswordCharacterCounts) {
  const std::string longPassword(300, 'p');
  Keys full;
  InitKeys(full, longPassword);
  // byHand never goes through InitKeys, so this equality also requires a default-constructed Keys
  // to hold the same starting values that InitKeys sets.
  Keys byHand;
  for (int i = 0; i < 300; ++i) UpdateKeys(byHand, 'p');
  EXPECT_EQ(full.k0, byHand.k0);
  EXPECT_EQ(full.k1, byHand.k1);
  EXPECT_EQ(full.k2, byHand.k2);
  Keys shorter;
  // Dropping only the 300th character must change k2, so the last byte of a long password is never
  // ignored.
  InitKeys(shorter, longPassword.substr(0, 299));
  EXPECT_NE(shorter.k2, full.k2);
}

TEST(ZipCipher, PasswordBytesAboveAsciiAreUnsigned) {
  Keys a, b;
  // Where char is signed, '\xE9' is negative; the test requires it to be fed in as 233, the same
  // as the explicit 0xE9.
  InitKeys(a, "\xE9");
  UpdateKeys(b, 0xE9);
  EXPECT_EQ(a.k0, b.k0);
  EXPECT_EQ(a.k2, b.k2);
}

TEST(ZipCipher, RoundTripAndSplitCallsMatchOneCall) {
  std::vector<std::uint8_t> plain(12);
  for (int i = 0; i < 12; ++i) plain[i] = static_cast<std::uint8_t>(i * 37 + 1);
  std::vector<std::uint8_t> cipher = plain;
  Keys enc;
  InitKeys(enc, "secret");
  EncipherBuffer(enc, cipher.data(), cipher.size());
  EXPECT_NE(cipher, plain);

  std::vector<std::uint8_t> once = cipher;
  Keys k1;
  InitKeys(k1, "secret");
  DecipherBuffer(k1, once.data(), once.size());
  EXPECT_EQ(once, plain);

  std::vector<std::uint8_t> twice = cipher;
  Keys k2;
  InitKeys(k2, "secret");
  // A 5 + 7 split must give the same bytes and leave the same keys as one 12-byte call, so all
  // cipher state lives in Keys.
  DecipherBuffer(k2, twice.data(), 5);
  DecipherBuffer(k2, twice.data() + 5, 7);
  EXPECT_EQ(twice, plain);
  EXPECT_EQ(k1.k0, k2.k0);
  EXPECT_EQ(k1.k1, k2.k1);
  EXPECT_EQ(k1.k2, k2.k2);
}

TEST(ZipCipher, DecryptBufferOnlyForTheCipherFamilyAndWhenAsked) {
  const std::vector<std::uint8_t> original{1, 2, 3, 4, 5};
  struct Case {
    bool decrypt, usesZipCipher, changes;
  };
  // Only the case where decrypt and usesZipCipher are both true may alter the data.
  for (const Case c :
       {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
    std::vector<std::uint8_t> data = original;
    Keys keys;
    InitKeys(keys, "pw");
    DecryptBuffer(keys, c.decrypt, c.usesZipCipher, data.data(), data.size());
    EXPECT_EQ(data != original, c.changes) << c.decrypt << c.usesZipCipher;
  }
}

}  // namespace
}  // namespace nq::codecs
