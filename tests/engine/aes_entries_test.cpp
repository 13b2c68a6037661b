// AES-encrypted entries (WinZip AE-1 and AE-2): archives made by 7-Zip for every key length
// and method, and archives built here for what 7-Zip does not write (AE-1, damaged codes,
// truncated entries). The Unicode path block is tested here too, with the other extra blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "codecs/crypto/aes_ctr.h"
#include "codecs/crypto/hmac_sha1.h"
#include "codecs/crypto/pbkdf2.h"
#include "codecs/crypto/sha1.h"
#include "codecs/crypto/winzip_aes.h"
#include "engine/engine_messages.h"
#include "unzip_fixture.h"

namespace nq::engine::testing {
namespace {

constexpr const char* kPassword = "Tr0ub4dor3";
const fs::path kAesData = fs::path(NQ_TEST_DATA_DIR) / "aes";

std::string Sha1Hex(const std::string& data) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : codecs::Sha1Of(data.data(), data.size())) s += {digits[b >> 4], digits[b & 15]};
  return s;
}

void Put16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}

std::string AesBlock(std::uint16_t version, std::uint8_t strength, std::uint16_t method) {
  std::string s;
  Put16(s, codecs::kExtraWinZipAes);
  Put16(s, 7);
  Put16(s, version);
  s += "AE";
  s += static_cast<char>(strength);
  Put16(s, method);
  return s;
}

// A stored entry encrypted as WinZip does: salt | verifier | AES-CTR data | HMAC (10 bytes).
ZipEntrySpec AesEntry(const std::string& name, const std::string& plain,
                      const std::string& password, std::uint8_t strength, std::uint16_t version) {
  codecs::WinZipAesInfo info{version, strength, 0};
  const std::size_t keyLength = info.KeyLength();
  std::string salt;
  for (std::size_t i = 0; i < info.SaltLength(); ++i) salt += static_cast<char>(0x30 + i * 7);
  std::vector<std::uint8_t> keys(2 * keyLength + 2);
  codecs::Pbkdf2HmacSha1(password, std::span(reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size()),
                         codecs::kAesKeyIterations, keys);
  std::string encrypted = plain;
  codecs::AesCtr ctr;
  codecs::AesCtrStart(ctr, keys.data(), keyLength);
  codecs::AesCtrXor(ctr, reinterpret_cast<std::uint8_t*>(encrypted.data()), encrypted.size());
  const auto mac = codecs::HmacSha1Of(codecs::HmacSha1Prepare(keys.data() + keyLength, keyLength),
                                      encrypted.data(), encrypted.size());
  ZipEntrySpec e;
  e.name = name;
  e.method = codecs::kMethodWinZipAes;
  e.extraFlags = 1;
  e.data = salt + std::string(keys.end() - 2, keys.end()) + encrypted +
           std::string(mac.begin(), mac.begin() + 10);
  e.crcOverride = version == 1 ? codecs::Crc32Of(plain.data(), plain.size()) : 0;
  e.unpackedOverride = static_cast<std::uint32_t>(plain.size());
  e.extra = AesBlock(version, strength, 0);
  return e;
}

class AesEntries : public UnZipTest {
 protected:
  void SetUp() override {
    UnZipTest::SetUp();
    unzip_.OnEnd = [this](TUnZip&, const std::string& f, bool ok) {
      ends_.push_back(f.substr(f.find_last_of('\\') + 1) + (ok ? " ok" : " bad"));
    };
  }
  void UseFile(const fs::path& archive) {
    unzip_.SetArchiveFile(Sys(archive));
    unzip_.SetExtractDir(Sys(root_ / "out"));
  }
  std::vector<std::string> ends_;
};

// 7-Zip's archives: every key length x {stored, Deflate, Deflate64}, and the traditional
// cipher beside them; the same files come out byte for byte.
TEST_F(AesEntries, SevenZipArchivesOfEveryStrengthAndMethodExtract) {
  for (const char* cipher : {"ZipCrypto", "AES128", "AES192", "AES256"}) {
    for (const char* method : {"Copy", "Deflate", "Deflate64"}) {
      const std::string name = std::string(cipher) + "_" + method + ".zip";
      SCOPED_TRACE(name);
      fs::remove_all(root_ / "out");
      ends_.clear();
      UseFile(kAesData / name);
      unzip_.Passwords = {"not this one", kPassword};
      EXPECT_EQ(unzip_.Extract(), 3);
      EXPECT_TRUE(errors_.empty());
      EXPECT_EQ(Sha1Hex(ReadNative(Out("poem.txt"))), "4e4f7a4c171f05328bb737d82466a0cc9fcd460c");
      std::string seventeen;
      for (int i = 0; i < 17; ++i) seventeen += static_cast<char>(i);
      EXPECT_EQ(ReadNative(Out("seventeen.bin")), seventeen);
      EXPECT_TRUE(fs::exists(Out("empty.txt")));
      EXPECT_EQ(fs::file_size(Out("empty.txt")), 0u);
      EXPECT_EQ(ends_, (std::vector<std::string>{"empty.txt ok", "poem.txt ok", "seventeen.bin ok"}));
    }
  }
}

TEST_F(AesEntries, ListingNamesTheKeyLengthAndTheRealMethod) {
  UseFile(kAesData / "AES192_Deflate64.zip");
  std::vector<TEntryInfo> entries;
  ASSERT_TRUE(unzip_.ListEntries(entries));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].Name, "poem.txt");
  EXPECT_EQ(entries[1].Method, 99);
  EXPECT_EQ(entries[1].AesKeyBits, 192);
  EXPECT_EQ(entries[1].AesMethod, 9);
  EXPECT_EQ(entries[1].AesVersion, 2);
}

// A wrong password fails an AES entry exactly as it fails a traditional one: the same reports,
// no file, OnEnd false; the password events work unchanged.
TEST_F(AesEntries, WrongPasswordGoesThroughThePasswordSearchLikeTheTraditionalCipher) {
  std::vector<std::vector<int>> codes;
  for (const char* name : {"ZipCrypto_Deflate.zip", "AES256_Deflate.zip"}) {
    fs::remove_all(root_ / "out");
    errors_.clear();
    ends_.clear();
    UseFile(kAesData / name);
    unzip_.Passwords = {"wrong"};
    EXPECT_EQ(unzip_.Extract(), 0) << name;
    EXPECT_FALSE(fs::exists(Out("poem.txt"))) << name;
    EXPECT_EQ(ends_, (std::vector<std::string>{"empty.txt bad", "poem.txt bad", "seventeen.bin bad"}));
    codes.push_back(Codes());
  }
  EXPECT_EQ(codes[0], codes[1]);

  errors_.clear();
  unzip_.Passwords.clear();
  int asked = 0;
  unzip_.OnGetPassword = [&](TUnZip&, const std::string&, std::string& pw, bool&) {
    pw = asked++ == 0 ? "guess" : kPassword;
  };
  EXPECT_EQ(unzip_.Extract(), 3);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(Sha1Hex(ReadNative(Out("poem.txt"))), "4e4f7a4c171f05328bb737d82466a0cc9fcd460c");
}

// Archives built here: AE-1 (the CRC is checked) and AE-2 (the code is the only check), for
// every key length; a damaged code, damaged data and a wrong CRC each fail only their entry.
TEST_F(AesEntries, AuthenticationCodeAndCrcJudgeTheEntry) {
  const std::string text(5000, 'x');
  struct Case {
    const char* what;
    std::uint16_t version;
    int damage;  // 0 none, 1 code, 2 data, 3 CRC
    bool pass;
    bool authFails;
  };
  const Case cases[] = {
      {"AE-1", 1, 0, true, false},        {"AE-2", 2, 0, true, false},
      {"AE-1 bad code", 1, 1, false, true}, {"AE-2 bad code", 2, 1, false, true},
      {"AE-2 bad data", 2, 2, false, true}, {"AE-1 bad CRC", 1, 3, false, false},
  };
  for (const Case& c : cases) {
    for (std::uint8_t strength = 1; strength <= 3; ++strength) {
      SCOPED_TRACE(std::string(c.what) + " strength " + std::to_string(strength));
      errors_.clear();
      ends_.clear();
      ZipEntrySpec e = AesEntry("a.bin", text, "pw", strength, c.version);
      if (c.damage == 1) e.data.back() ^= 0x01;
      if (c.damage == 2) e.data[40] ^= 0x10;
      if (c.damage == 3) e.crcOverride ^= 0x100;
      Use(ZipBuilder().Add(e).File("plain.txt", "plain"));
      unzip_.Passwords = {"pw"};
      unzip_.Extract();
      EXPECT_EQ(ends_, (std::vector<std::string>{c.pass ? "a.bin ok" : "a.bin bad", "plain.txt ok"}));
      if (c.pass) {
        EXPECT_EQ(ReadNative(Out("a.bin")), text);
      }
      const bool reported = !errors_.empty() && errors_[0].code == kMsgAesAuthFailed;
      EXPECT_EQ(reported, c.authFails);
    }
  }
}

// Entries too short for their salt, verifier and code, or whose AES block is missing or names
// an unknown key length, fail on their own; nothing else is disturbed.
TEST_F(AesEntries, MalformedEntriesFailCleanly) {
  ZipEntrySpec truncated = AesEntry("short.bin", "data", "pw", 3, 2);
  truncated.data.resize(17);  // salt and one verifier byte
  ZipEntrySpec noCode = AesEntry("nocode.bin", "data", "pw", 1, 2);
  noCode.data.resize(noCode.data.size() - 10);
  ZipEntrySpec noBlock = AesEntry("noblock.bin", "data", "pw", 1, 2);
  noBlock.extra.clear();
  ZipEntrySpec badStrength = AesEntry("strength.bin", "data", "pw", 1, 2);
  badStrength.extra = AesBlock(2, 4, 0);
  Use(ZipBuilder().Add(noCode).Add(noBlock).Add(badStrength).File("plain.txt", "ok"));
  unzip_.Passwords = {"pw"};
  unzip_.Extract();
  EXPECT_EQ(ends_, (std::vector<std::string>{"nocode.bin bad", "noblock.bin bad",
                                             "strength.bin bad", "plain.txt ok"}));
  EXPECT_EQ(ReadNative(Out("plain.txt")), "ok");
  EXPECT_EQ(Codes(), (std::vector<int>{kMsgAesAuthFailed, kMsgUnsupportedMethod,
                                       kMsgUnsupportedMethod}));

  // Too short for its own salt and verifier: no password can fit.
  ends_.clear();
  Use(ZipBuilder().Add(truncated).File("plain.txt", "ok"), "b.zip");
  unzip_.Extract();
  EXPECT_EQ(ends_, (std::vector<std::string>{"short.bin bad", "plain.txt ok"}));
}

std::string UnicodePathBlock(const std::string& headerName, const std::string& utf8,
                             std::uint32_t crcDelta = 0) {
  std::string s;
  Put16(s, 0x7075);
  Put16(s, static_cast<std::uint16_t>(5 + utf8.size()));
  s += '\x01';
  const std::uint32_t crc = codecs::Crc32Of(headerName.data(), headerName.size()) ^ crcDelta;
  for (int i = 0; i < 4; ++i) s += static_cast<char>(crc >> (8 * i));
  return s + utf8;
}

// The Unicode path names the entry when its CRC is that of the header's name; otherwise the
// header's name (here in code page 437) stands.
TEST_F(AesEntries, UnicodePathBlockNamesTheEntryWhenItsCrcMatches) {
  ZipEntrySpec matching;
  matching.name = "caf\x82.txt";
  matching.data = "one";
  matching.extra = UnicodePathBlock(matching.name, "na\xc3\xafve.txt");
  ZipEntrySpec stale;
  stale.name = "r\x82sum\x82.txt";
  stale.data = "two";
  stale.extra = UnicodePathBlock(stale.name, "other.txt", 1);
  Use(ZipBuilder().Add(matching).Add(stale));
  EXPECT_EQ(unzip_.Extract(), 2);
  EXPECT_EQ(ReadNative(U8Path(Utf8Of(root_ / "out") + "/na\xc3\xafve.txt")), "one");
  EXPECT_EQ(ReadNative(U8Path(Utf8Of(root_ / "out") + "/r\xc3\xa9sum\xc3\xa9.txt")), "two");
  EXPECT_FALSE(fs::exists(Out("other.txt")));
}

std::int64_t ModTimeOf(const fs::path& p) {
  const auto sys = std::chrono::file_clock::to_sys(fs::last_write_time(p));
  return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
}

std::string TimestampBlock(std::int32_t unixTime) {
  std::string s;
  Put16(s, 0x5455);
  Put16(s, 5);
  s += '\x01';
  for (int i = 0; i < 4; ++i) s += static_cast<char>(static_cast<std::uint32_t>(unixTime) >> (8 * i));
  return s;
}

std::string NtfsBlock(std::int64_t unixTime) {
  const auto ticks = static_cast<std::uint64_t>(unixTime + 11644473600) * 10000000u + 1234567u;
  std::string s;
  Put16(s, 0x000A);
  Put16(s, 32);
  s += std::string(4, '\0');
  Put16(s, 1);
  Put16(s, 24);
  for (int i = 0; i < 8; ++i) s += static_cast<char>(ticks >> (8 * i));
  return s + std::string(16, '\0');
}

// The extended-timestamp and NTFS blocks give the file its exact modification time (the DOS
// date-time has two-second steps and no time zone); NTFS wins when both are there. The other
// date options are not affected.
TEST_F(AesEntries, TimeBlocksGiveTheExactModificationTime) {
  ZipEntrySpec unix;
  unix.name = "unix.txt";
  unix.data = "u";
  unix.extra = TimestampBlock(1234567891);
  ZipEntrySpec ntfs;
  ntfs.name = "ntfs.txt";
  ntfs.data = "n";
  ntfs.extra = TimestampBlock(1000000001) + NtfsBlock(1500000003);
  Use(ZipBuilder().Add(unix).Add(ntfs).File("dos.txt", "d"));
  EXPECT_EQ(unzip_.Extract(), 3);
  EXPECT_EQ(ModTimeOf(Out("unix.txt")), 1234567891);
  EXPECT_EQ(ModTimeOf(Out("ntfs.txt")), 1500000003);
  EXPECT_NE(ModTimeOf(Out("dos.txt")), 1234567891);

  unzip_.DateAttribute = daMaxFileDate;
  EXPECT_EQ(unzip_.Extract(), 3);
  EXPECT_EQ(ModTimeOf(Out("unix.txt")), ModTimeOf(Out("dos.txt")));
}

}  // namespace
}  // namespace nq::engine::testing
