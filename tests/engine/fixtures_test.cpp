// End-to-end extraction of the archives written by other programs, compared entry by entry
// with the manifest's SHA-256.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_messages.h"
#include "engine/stored_names.h"
#include "sha256.h"
#include "unzip_fixture.h"

namespace nq::engine::testing {
namespace {

#ifdef NQ_FIXTURES_DIR
// Points at the zip subfolder of the fixtures folder given at build time.
const fs::path kFixtures = fs::path(NQ_FIXTURES_DIR) / "zip";
#else
// Empty when no fixtures folder is configured; SetUp then skips every test.
const fs::path kFixtures;
#endif

struct ManifestRow {
  std::string archive;
  int method = 0;
  std::uint16_t flags = 0;
  std::string sha256;
  // Decoded from hexadecimal, so the name may hold any bytes, including ones that are not valid
  // text.
  std::string name;  // raw stored bytes
};

// The first line is taken as the header, and lines with fewer than 9 tab-separated columns are
// skipped. Only columns 0, 2, 3, 7 and 8 are used. The name column is read as hex pairs: "612E74"
// gives "a.t", and an odd last digit is dropped.
std::vector<ManifestRow> ReadManifest() {
  std::vector<ManifestRow> rows;
  std::ifstream f(kFixtures / "MANIFEST.tsv");
  std::string line;
  std::getline(f, line);  // header
  while (std::getline(f, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    if (cols.size() < 9) continue;
    ManifestRow r;
    r.archive = cols[0];
    r.method = std::stoi(cols[2]);
    r.flags = static_cast<std::uint16_t>(std::stoi(cols[3]));
    r.sha256 = cols[7];
    for (std::size_t i = 0; i + 1 < cols[8].size(); i += 2)
      r.name += static_cast<char>(std::stoi(cols[8].substr(i, 2), nullptr, 16));
    rows.push_back(r);
  }
  return rows;
}

// Passwords for the encrypted fixtures, keyed by archive name; any other archive is extracted with
// none.
const std::map<std::string, std::string> kPasswords = {
    {"infozip_crypt.zip", "correct horse battery staple"},
    {"7z_deflate64_crypt.zip", "green"},
    {"zipcrypto.zip", "test"},
};

class Fixtures : public UnZipTest {
 protected:
  void SetUp() override {
    UnZipTest::SetUp();
    if (kFixtures.empty() || !fs::exists(kFixtures / "MANIFEST.tsv"))
      GTEST_SKIP() << "fixtures not found";
    // Names without the UTF-8 flag are read as code page 437; TearDown resets the value to 0
    // afterwards.
    nq::os::SetOemCodePage(437);
  }
  void TearDown() override {
    nq::os::SetOemCodePage(0);
    UnZipTest::TearDown();
  }

  void UseFixture(const std::string& name) {
    errors_.clear();
    unzip_.SetArchiveFile(Sys(kFixtures / name));
    // Each archive gets its own subfolder, so entries with the same name in different fixtures do
    // not collide.
    unzip_.SetExtractDir(Sys(root_ / "out" / name));
    unzip_.Passwords.clear();
    auto pw = kPasswords.find(name);
    if (pw != kPasswords.end()) unzip_.Passwords = {pw->second};
    // A volume that exists is accepted; a missing one ends the run instead of waiting.
    unzip_.OnNextVolume = [](TUnZip&, std::string&, int, bool exists, bool& cancel) {
      cancel = !exists;
    };
  }
};

TEST_F(Fixtures, EveryDecodableEntryMatchesTheManifest) {
  const std::vector<ManifestRow> rows = ReadManifest();
  std::set<std::string> archives;
  for (const auto& r : rows) archives.insert(r.archive);
  int compared = 0;
  std::map<std::string, int> unsupported;
  for (const std::string& archive : archives) {
    if (archive == "Zip.Evil.zip") continue;  // has its own test
    UseFixture(archive);
    std::set<std::string> undecodable;
    // Only unsupported-method reports are expected; any other error fails the test with its
    // message text.
    unzip_.OnError = [&](TUnZip&, const std::string& f, const std::string&, const std::string&, int code) {
      if (code == kMsgUnsupportedMethod) undecodable.insert(f);
      else ADD_FAILURE() << archive << ": " << f << ": " << MessageText(code);
    };
    std::map<std::string, bool> verdicts;
    unzip_.OnEnd = [&](TUnZip&, const std::string& f, bool ok) { verdicts[f] = ok; };
    unzip_.Extract();
    for (const ManifestRow& r : rows) {
      // Rows whose hash is "-" have no content to compare.
      if (r.archive != archive || r.sha256 == "-") continue;
      // Bit 0x800 of the flags marks a UTF-8 name. Otherwise the bytes are taken as code page 437,
      // as set in SetUp, giving the same stored name the engine builds.
      const std::string stored = NormalizeStoredName(r.name, true, (r.flags & 0x800) != 0, 437);
      // The path in the form the engine passes to OnError and OnEnd, so it keys both maps.
      const std::string sysPath = unzip_.ExtractDir() + stored;
      if (undecodable.count(sysPath)) {
        ++unsupported[archive + " method " + std::to_string(r.method)];
        continue;
      }
      std::string native;
      ASSERT_TRUE(nq::os::ToNativePath(sysPath, native));
      EXPECT_EQ(Sha256::OfFile(U8Path(native)), r.sha256) << archive << ": " << stored;
      // An entry that never reached OnEnd reads as false here.
      EXPECT_TRUE(verdicts[sysPath]) << archive << ": " << stored;
      ++compared;
    }
  }
  for (const auto& [what, n] : unsupported)
    std::printf("[ SKIPPED  ] %d entries of %s: decoder not in this build\n", n, what.c_str());
  // A build that decodes too few entries fails instead of passing with nearly nothing compared.
  EXPECT_GT(compared, 40);
}

TEST_F(Fixtures, EvilNamesAreRefusedAndNothingLandsOutside) {
  UseFixture("Zip.Evil.zip");
  fs::create_directories(root_ / "out" / "deep" / "er");
  // Two levels deep, so a name that climbs out of the destination would still land under root_,
  // where the scan below would count it.
  unzip_.SetExtractDir(Sys(root_ / "out" / "deep" / "er"));
  EXPECT_EQ(unzip_.Extract(), 1);
  EXPECT_EQ(ReadNative(root_ / "out" / "deep" / "er" / "good.txt").size(), 19u);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].code, kMsgInvalidFileName);
  EXPECT_NE(errors_[0].fileName.find("Temp\\evil.txt"), std::string::npos);
  std::vector<fs::path> written;
  for (auto& p : fs::recursive_directory_iterator(root_))
    if (p.is_regular_file()) written.push_back(p.path());
  // The archive lives in the fixtures folder, so the one regular file under root_ must be
  // good.txt.
  EXPECT_EQ(written.size(), 1u);
  EXPECT_FALSE(fs::exists("/Temp/evil.txt"));
}

TEST_F(Fixtures, TruncatedArchiveEndsCleanly) {
  UseFixture("truncated.zip");
  unzip_.OnEnd = [](TUnZip&, const std::string&, bool) {};
  const int count = unzip_.Extract();
  // No exact count is expected from a truncated archive, only that it ends without a failure of
  // its own.
  EXPECT_GE(count, 0);
  // Whatever was written lies inside the target.
  for (auto& p : fs::recursive_directory_iterator(root_))
    EXPECT_EQ(Utf8Of(p.path()).rfind(Utf8Of(root_ / "out"), 0), 0u) << Utf8Of(p.path());
}

TEST_F(Fixtures, Utf8FlaggedNamesAreKept) {
  UseFixture("infozip_utf8.zip");
  EXPECT_EQ(unzip_.Extract(), 2);
  EXPECT_TRUE(fs::exists(root_ / "out" / "infozip_utf8.zip" / U8Path("na\xC3\xAFve caf\xC3\xA9.txt")));
  EXPECT_TRUE(fs::exists(root_ / "out" / "infozip_utf8.zip" /
                         U8Path("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80.txt")));
}

TEST_F(Fixtures, SplitArchiveAsksForEachVolume) {
  UseFixture("infozip_split.zip");
  std::vector<std::pair<std::string, int>> asked;
  unzip_.OnNextVolume = [&](TUnZip&, std::string& name, int id, bool exists, bool& cancel) {
    // Records the last four characters of each asked-for volume name, with its number.
    asked.emplace_back(name.substr(name.size() - 4), id);
    cancel = !exists;
  };
  EXPECT_GT(unzip_.Extract(), 0);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), std::make_pair(std::string(".z01"), 1));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(Fixtures, SplitArchiveWithoutVolumeEventCancels) {
  UseFixture("infozip_split.zip");
  unzip_.OnNextVolume = nullptr;
  // With no handler for the next volume, nothing is written and the missing handler is named in
  // the first error.
  EXPECT_EQ(unzip_.Extract(), 0);
  ASSERT_FALSE(errors_.empty());
  EXPECT_EQ(errors_[0].code, kMsgEventNotAssigned);
  EXPECT_EQ(errors_[0].extendedMsg, "OnNextVolume");
}

}  // namespace
}  // namespace nq::engine::testing
