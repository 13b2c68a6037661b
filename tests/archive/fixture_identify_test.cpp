// Archives written by other programs identify as their kind, with the ZIP records the end-of-
// directory search finds in them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_root.h"
#include "archive/scrambled_records.h"

namespace nq::archive {
namespace {

#ifdef NQ_FIXTURES_DIR
const std::string kFixtures = NQ_FIXTURES_DIR;
#else
const std::string kFixtures;
#endif

bool FixturesPresent() { return !kFixtures.empty() && os::DirectoryExists(kFixtures + "/zip"); }

// Split volumes answer the drive question as a fixed, non-removable drive would.
class FixedDriveArchive : public TArchiveRoot {
 protected:
  TArcType DecideVolumeKind() override { return atZipMV; }
};

struct Expected {
  const char* file;
  TArcType kind;
  std::int64_t dataOffset;
  THeaderTypeState headFlag;
  std::int64_t startOffset;
};

const THeaderTypeState kLCE{htLocal, htCentral, htEnding};

TEST(FixtureIdentification, EveryKindAndZipFixture) {
  if (!FixturesPresent()) GTEST_SKIP() << "fixtures not found";
  const Expected cases[] = {
      {"kinds/ARC601.ARC", atArc, 0, {}, 0},
      {"kinds/ARJ020B.ARJ", atArj, 0, {}, 0},
      {"kinds/BSDTAR37.TAR", atTar, 0, {}, 0},
      {"kinds/GCAB16.CAB", atCab, 0, {}, 0},
      {"kinds/GZIP113.GZ", atGZip, 0, {}, 0},
      {"kinds/LH5.LZH", atLha, 0, {}, 0},
      {"kinds/PAK100.PAK", atPak, 0, {}, 0},
      {"kinds/RAR250.RAR", atRar, 0, {}, 0},
      // DataOffset of a plain ZIP file is its directory's stored (and real) start.
      {"zip/7z_deflate64.zip", atZip, 101507, kLCE, 0},
      {"zip/7z_deflate64_crypt.zip", atZip, 101930, kLCE, 0},
      {"zip/HWIMPODE.ZIP", atZip, 24230, kLCE, 0},
      {"zip/PKZ110EI.ZIP", atZip, 871273, kLCE, 0},
      {"zip/PKZ110ES.ZIP", atZip, 1070121, kLCE, 0},
      {"zip/PKZ204EN.ZIP", atZip, 764145, kLCE, 0},
      {"zip/PKZ80B4.ZIP", atZip, 957509, kLCE, 0},
      {"zip/Zip.Evil.zip", atZip, 268, kLCE, 0},
      {"zip/Zip.LongComment.zip", atZip, 45, kLCE, 0},
      {"zip/Zip.deflate64.zip", atZip, 60187, kLCE, 0},
      {"zip/Zip.reduce1.zip", atZip, 66830, kLCE, 0},
      {"zip/Zip.reduce3.zip", atZip, 66180, kLCE, 0},
      {"zip/Zip.zip64.zip", atZip, 60959,
       {htLocal, htCentral, htEnding, htLocator, htEnding64}, 0},
      {"zip/infozip_crypt.zip", atZip, 195456, kLCE, 0},
      {"zip/infozip_utf8.zip", atZip, 170, kLCE, 0},
      {"zip/zipcrypto.zip", atZip, 434, kLCE, 0},
      // The end record lies beyond the last 32 KB, within the reach of the longest comment.
      {"zip/comment_long.zip", atZip, 155, {htLocal, htCentral, htEnding}, 0},
      // No end record at all.
      {"zip/truncated.zip", atZip, 0, {htLocal}, 0},
      // "MZ" stub in front: the executable path finds the ZIP by its end record.
      {"zip/prefixed_adjusted.zip", atZipExe, 196288, kLCE, 0},
      // Last volume: its end record names disk 2, and the first local header is on disk 0.
      {"zip/infozip_split.zip", atZipMV, 64220, {htCentral, htEnding}, 0},
      // First volume: the spanning marker.
      {"zip/infozip_split.z01", atZipMV, 0, {htLocal}, 0},
      // Middle volume: nothing at its start; the signature scan finds the next entry's local
      // header at 9,612 and calls it a ZIP file.
      {"zip/infozip_split.z02", atZip, 9612, {}, 0},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.file);
    FixedDriveArchive archive;
    archive.SetArchiveFile(kFixtures + "/" + c.file);
    EXPECT_FALSE(archive.ArchiveFile().empty());
    EXPECT_EQ(ArcTypeName(archive.ArcType()), ArcTypeName(c.kind));
    EXPECT_EQ(archive.DataOffset, c.dataOffset);
    EXPECT_EQ(HeadFlagText(archive.HeadFlag), HeadFlagText(c.headFlag));
    EXPECT_EQ(archive.StartOffset, c.startOffset);
    EXPECT_NE(archive.ArchiveDate, 0u);
  }
}

TEST(FixtureIdentification, SplitArchiveOnAFixedDriveIsMultiVolume) {
  if (!FixturesPresent()) GTEST_SKIP() << "fixtures not found";
  // The real disk manager: the fixtures lie on a fixed (non-removable) drive.
  TArchiveRoot archive;
  archive.SetArchiveFile(kFixtures + "/zip/infozip_split.zip");
  EXPECT_EQ(archive.ArcType(), atZipMV);
  EXPECT_EQ(archive.EndRecord.ThisDisk(), 2);
}

// Real archives with damaged starts and ends: identification gives some kind, never a crash
// or a read outside the file (the sanitizer build watches the reads).
TEST(FixtureIdentification, DamagedFixturesNeverMisbehave) {
  if (!FixturesPresent()) GTEST_SKIP() << "fixtures not found";
  std::mt19937 rng(3);
  for (const char* name : {"zip/Zip.zip64.zip", "zip/infozip_utf8.zip", "zip/Zip.Evil.zip",
                           "zip/prefixed_adjusted.zip", "kinds/BSDTAR37.TAR", "kinds/ARJ020B.ARJ"}) {
    std::vector<std::uint8_t> original;
    ASSERT_TRUE(os::ReadWholeFile(kFixtures + "/" + name, original)) << name;
    for (int round = 0; round < 60; ++round) {
      auto bytes = original;
      const std::size_t tail = std::min<std::size_t>(bytes.size(), 200);
      for (int k = 0; k < 6; ++k) {
        const std::size_t at = (k % 2) ? rng() % 64 : bytes.size() - 1 - rng() % tail;
        bytes[at] = static_cast<std::uint8_t>(rng());
      }
      MemoryByteSource source(bytes);
      ArchiveIdentity identity;
      const TArcType kind = Identify(source, name, identity, [] { return atZipMV; },
                                     ScrambleStartKeys());
      EXPECT_LT(static_cast<int>(kind), kArcTypeCount);
      EXPECT_LE(identity.DataOffset, static_cast<std::int64_t>(bytes.size()));
    }
  }
}

}  // namespace
}  // namespace nq::archive
