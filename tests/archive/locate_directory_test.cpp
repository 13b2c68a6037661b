#include "archive/locate_directory.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "archive/archive_messages.h"
#include "archive/scrambled_records.h"
#include "zip_builder.h"

namespace nq::archive {
namespace {

using testing::Append16;
using testing::Append32;
using testing::Append64;
using testing::BuildZip;
using testing::BuildZipWith;
using testing::Bytes;
using testing::ZipSpec;

struct Located {
  std::int64_t result;
  ZipDirectoryState state;
};

Located Locate(Bytes bytes) {
  MemoryByteSource source(std::move(bytes));
  Located out{0, {}};
  out.result = LocateZipDirectory(source, out.state, ScrambleStartKeys());
  return out;
}

const THeaderTypeState kFullFlags{htLocal, htCentral, htEnding};

TEST(LocateZipDirectory, PlainArchiveFindsDirectoryAndFirstLocalHeader) {
  const auto zip = BuildZipWith([](ZipSpec& s) { s.names = {"a.txt", "b.txt"}; });
  const Located got = Locate(zip.bytes);
  EXPECT_EQ(got.result, zip.directoryStart);
  EXPECT_EQ(got.state.HeadFlag, kFullFlags);
  EXPECT_EQ(got.state.StartOffset, 0);
  EXPECT_EQ(got.state.CommentPosition, zip.endRecord + 22);
  EXPECT_EQ(got.state.EndRecord.TotalEntries(), 2);
  EXPECT_EQ(got.state.LocalHeader.NameLength(), 5);
}

TEST(LocateZipDirectory, DirectoryFurtherThanStoredOffsetGivesStartOffset) {
  // 100 bytes of something in front, offsets not adjusted: everything lies 100 bytes further.
  const auto zip = BuildZipWith([](ZipSpec& s) {
    s.prefix = Bytes(100, 'x');
    s.adjustOffsets = false;
  });
  const Located got = Locate(zip.bytes);
  EXPECT_EQ(got.result, zip.directoryStart);
  EXPECT_EQ(got.state.StartOffset, 100);
  EXPECT_EQ(got.state.HeadFlag, kFullFlags);  // the local header is found 100 bytes on
}

TEST(LocateZipDirectory, Zip64DirectoryStartComesFromLocatorAndZip64Record) {
  const auto zip = BuildZipWith([](ZipSpec& s) {
    s.names = {"a", "b", "c"};
    s.zip64 = true;
  });
  const Located got = Locate(zip.bytes);
  EXPECT_EQ(got.result, zip.directoryStart);
  EXPECT_EQ(got.state.HeadFlag,
            (THeaderTypeState{htLocal, htCentral, htEnding, htLocator, htEnding64}));
  // The 22-byte record's 0xFFFF fields count as 0 for a Zip64 archive.
  EXPECT_EQ(got.state.EndRecord.Signature(), kEndSig);
  EXPECT_EQ(got.state.EndRecord.ThisDisk(), 0);
  EXPECT_EQ(got.state.EndRecord.DirectorySize(), 0u);
  EXPECT_EQ(got.state.Zip64Loc.Zip64EndOffset(), static_cast<std::uint64_t>(zip.endRecord - 76));
}

TEST(LocateZipDirectory, EndRecordInTheCommentIsPassedOver) {
  // A comment that itself holds an end record: the archive's own record is the one whose
  // comment reaches the end of the file and whose directory is where it says.
  std::string comment = "see PK";
  comment += '\x05';
  comment += '\x06';
  comment += std::string(18, '\0');
  comment += std::string(30, '.');
  const auto zip = BuildZipWith([&](ZipSpec& s) { s.comment = comment; });
  const Located got = Locate(zip.bytes);
  EXPECT_EQ(got.state.CommentPosition, zip.endRecord + 22);
  EXPECT_TRUE(got.state.HeadFlag.Contains(htCentral));
  EXPECT_EQ(got.result, zip.directoryStart);
  EXPECT_EQ(got.state.EndRecordDamage, 0);
}

TEST(LocateZipDirectory, LastEndRecordIsUsedWhenNoneAccountsForTheEnd) {
  // Bytes after the comment: no record reaches the end, so the last one is read.
  std::string comment = "see PK";
  comment += '\x05';
  comment += '\x06';
  comment += std::string(18, '\0');
  auto zip = BuildZipWith([&](ZipSpec& s) { s.comment = comment; });
  zip.bytes.insert(zip.bytes.end(), 30, '.');
  const Located got = Locate(zip.bytes);
  const auto fake = zip.endRecord + 22 + 4;
  EXPECT_EQ(got.state.CommentPosition, fake + 22);
  EXPECT_EQ(got.state.HeadFlag, THeaderTypeState{htLocal});
  EXPECT_EQ(got.result, 0);
}

TEST(LocateZipDirectory, EndRecordOutsideTheWindowReturnsZero) {
  // The window reaches the end record of the longest comment; a record farther back is no
  // end record of this file.
  for (const std::size_t length : {40000u, 65535u}) {
    const auto zip = BuildZipWith([&](ZipSpec& s) { s.comment = std::string(length, 'C'); });
    const Located got = Locate(zip.bytes);
    EXPECT_EQ(got.result, zip.directoryStart) << length;
    EXPECT_EQ(got.state.EndRecordDamage, 0) << length;
  }
  auto zip = BuildZipWith([](ZipSpec& s) { s.comment = std::string(65535, 'C'); });
  zip.bytes.insert(zip.bytes.end(), 200, 'C');
  const Located got = Locate(zip.bytes);
  EXPECT_EQ(got.result, 0);
  EXPECT_TRUE(got.state.HeadFlag.Empty());
}

TEST(LocateZipDirectory, EndRecordAloneAtOffsetZeroIsNotSeen) {
  Bytes bytes;
  Append32(bytes, kEndSig);
  bytes.resize(22, 0);
  const Located got = Locate(bytes);
  EXPECT_EQ(got.result, 0);
  EXPECT_TRUE(got.state.HeadFlag.Empty());
}

TEST(LocateZipDirectory, TwentySixByteEndRecordGivesSixtyFourBitStart) {
  auto zip = BuildZipWith([](ZipSpec& s) { s.names = {"a", "b"}; });
  Bytes& b = zip.bytes;
  b.resize(static_cast<std::size_t>(zip.endRecord));
  Append32(b, kEnd26Sig);
  b.resize(b.size() + 12, 0);
  Append64(b, static_cast<std::uint64_t>(zip.directoryStart));
  Append16(b, 0);
  const Located got = Locate(b);
  EXPECT_EQ(got.result, zip.directoryStart);
  EXPECT_EQ(got.state.HeadFlag, kFullFlags);
  EXPECT_EQ(got.state.CommentPosition, zip.endRecord + 26);
  EXPECT_EQ(got.state.EndRecord.Signature(), kEnd26Sig);
  EXPECT_EQ(got.state.EndRecord.DirectoryOffset(), 0u);
  EXPECT_EQ(got.state.EndRecord26.DirectoryStart(), static_cast<std::uint64_t>(zip.directoryStart));
}

TEST(LocateZipDirectory, ScrambledEndRecordAndCentralHeaderAreDeciphered) {
  auto zip = BuildZipWith([](ZipSpec& s) {
    s.names = {"a.txt", "b.txt"};
    s.content = "some data";
  });
  Bytes& b = zip.bytes;
  const auto scramble = [&](std::int64_t at, std::size_t length, std::uint32_t signature) {
    PutLe32(b, static_cast<std::size_t>(at), signature);
    ScrambleRecord(std::span(b).subspan(static_cast<std::size_t>(at), length), ScrambleStartKeys());
  };
  scramble(zip.endRecord, 22, kEndSigScrambled);
  scramble(zip.directoryStart, 46, kCentralSigScrambled);
  // The second entry's local header sits behind the first one: 30 + 5 + 9 bytes.
  const Located got = Locate(b);
  EXPECT_EQ(got.result, zip.directoryStart);
  EXPECT_EQ(got.state.HeadFlag, kFullFlags);
  EXPECT_EQ(got.state.EndRecord.TotalEntries(), 2);
  EXPECT_EQ(got.state.CentralHeader.LocalHeaderOffset(), 0u);
  EXPECT_EQ(got.state.CentralHeader.NameLength(), 5);
  EXPECT_EQ(got.state.CentralHeader.Signature(), kCentralSigScrambled);
}

TEST(LocateZipDirectory, UnconfirmedDirectoryFallsBackToFirstLocalHeader) {
  auto zip = BuildZipWith([](ZipSpec& s) { s.prefix = Bytes(40, 0x11); });
  // Point the directory somewhere it is not.
  PutLe32(zip.bytes, static_cast<std::size_t>(zip.endRecord) + 16, 3);
  PutLe32(zip.bytes, static_cast<std::size_t>(zip.endRecord) + 12, 70);
  const Located got = Locate(zip.bytes);
  EXPECT_EQ(got.result, 40);
  EXPECT_EQ(got.state.HeadFlag, THeaderTypeState{htLocal});
}

TEST(LocateZipDirectory, UnreadableCheckPositionEndsTheSearch) {
  // A directory size larger than the file: the second check cannot read; the damage is named
  // and the local headers are searched.
  auto zip = BuildZipWith([](ZipSpec& s) { s.prefix = Bytes(40, 0x11); });
  PutLe32(zip.bytes, static_cast<std::size_t>(zip.endRecord) + 16, 3);
  PutLe32(zip.bytes, static_cast<std::size_t>(zip.endRecord) + 12, 0x7FFFFFF0);
  const Located got = Locate(zip.bytes);
  EXPECT_EQ(got.result, 40);
  EXPECT_EQ(got.state.HeadFlag, THeaderTypeState{htLocal});
  EXPECT_EQ(got.state.EndRecordDamage, kMsgDirectoryOutside);
}

TEST(LocateZipDirectory, UnconfirmedDirectoryWithoutLocalHeaderGivesMinusOne) {
  Bytes bytes(300, 0x22);
  Append32(bytes, kEndSig);
  bytes.resize(bytes.size() + 8, 0);
  Append32(bytes, 50);  // directory size
  Append32(bytes, 10);  // directory offset
  Append16(bytes, 0);
  const Located got = Locate(bytes);
  EXPECT_EQ(got.result, -1);
  EXPECT_EQ(got.state.HeadFlag, THeaderTypeState{htEnding});
}

// Hostile archives: every truncation, and random corruption of the records, must end in some
// answer without reading outside what was loaded (the sanitizer build checks the reads).
TEST(LocateZipDirectory, TruncatedAndCorruptedArchivesNeverMisbehave) {
  const auto plain = BuildZipWith([](ZipSpec& s) { s.names = {"a", "bb", "ccc"}; });
  const auto zip64 = BuildZipWith([](ZipSpec& s) {
    s.names = {"a", "bb"};
    s.zip64 = true;
  });
  for (const auto* zip : {&plain, &zip64}) {
    for (std::size_t cut = 0; cut <= zip->bytes.size(); ++cut) {
      Bytes part(zip->bytes.begin(), zip->bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      const Located got = Locate(part);
      EXPECT_GE(got.result, -1);
      EXPECT_LE(got.result, static_cast<std::int64_t>(cut));
    }
  }
  std::mt19937 rng(4);
  for (int round = 0; round < 3000; ++round) {
    Bytes bytes = (round % 2 ? zip64 : plain).bytes;
    const std::size_t tailStart = bytes.size() > 120 ? bytes.size() - 120 : 0;
    std::uniform_int_distribution<std::size_t> at(tailStart, bytes.size() - 1);
    for (int k = 0; k < 6; ++k) bytes[at(rng)] = static_cast<std::uint8_t>(rng());
    const Located got = Locate(bytes);
    EXPECT_GE(got.result, -1);
  }
}

TEST(LocateZipDirectory, FieldsPointingAnywhereAreHarmless) {
  const std::uint64_t extremes[] = {0, 1, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull,
                                    0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFull};
  for (std::uint64_t value : extremes) {
    auto zip = BuildZipWith([](ZipSpec& s) { s.zip64 = true; });
    const auto locatorAt = static_cast<std::size_t>(zip.endRecord) - 20;
    const auto recordAt = static_cast<std::size_t>(zip.endRecord) - 76;
    PutLe64(zip.bytes, locatorAt + 8, value);
    PutLe64(zip.bytes, recordAt + 40, ~value);
    EXPECT_GE(Locate(zip.bytes).result, -1);

    auto end26 = BuildZip(ZipSpec{});
    end26.bytes.resize(static_cast<std::size_t>(end26.endRecord));
    Append32(end26.bytes, kEnd26Sig);
    end26.bytes.resize(end26.bytes.size() + 12, 0);
    Append64(end26.bytes, value);
    Append16(end26.bytes, 0);
    EXPECT_GE(Locate(end26.bytes).result, -1);
  }
}


// What is wrong with the end records is named; the directory is still used where it can be
// confirmed, and the local headers are read where it cannot.
TEST(LocateZipDirectory, DamagedEndRecordsAreNamed) {
  struct Case {
    const char* name;
    bool zip64;
    std::function<void(Bytes&, std::size_t end)> damage;
    int code;
    bool directoryFound;
  };
  const std::vector<Case> cases = {
      {"intact", false, [](Bytes&, std::size_t) {}, 0, true},
      {"intact Zip64", true, [](Bytes&, std::size_t) {}, 0, true},
      {"cut short", false, [](Bytes& b, std::size_t end) { b.resize(end + 12); }, kMsgEndRecordCutShort, false},
      {"directory size past the end", false,
       [](Bytes& b, std::size_t end) { PutLe32(b, end + 12, 0x7FFFFF00); }, kMsgDirectoryOutside, true},
      {"directory offset past the end", false,
       [](Bytes& b, std::size_t end) { PutLe32(b, end + 16, 0x7FFFFF00); }, kMsgDirectoryOutside, true},
      {"more entries than the directory can hold", false,
       [](Bytes& b, std::size_t end) { PutLe16(b, end + 10, 0xFFFF); }, kMsgImpossibleEntryCounts, true},
      {"Zip64 locator pointing at itself", true,
       [](Bytes& b, std::size_t end) { PutLe32(b, end - 20 + 8, static_cast<std::uint32_t>(end - 20)); },
       kMsgZip64LocatorDamaged, true},
      // The Zip64 directory still stands right before the Zip64 end record found by position.
      {"Zip64 locator past the end", true, [](Bytes& b, std::size_t end) { PutLe32(b, end - 20 + 12, 1); },
       kMsgZip64LocatorDamaged, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::BuiltZip zip = BuildZipWith([&](ZipSpec& s) { s.zip64 = c.zip64; });
    c.damage(zip.bytes, static_cast<std::size_t>(zip.endRecord));
    const Located got = Locate(zip.bytes);
    EXPECT_EQ(got.state.EndRecordDamage, c.code);
    EXPECT_EQ(got.state.HeadFlag.Contains(htCentral), c.directoryFound);
    if (!c.directoryFound) {
      EXPECT_EQ(got.state.HeadFlag, THeaderTypeState{htLocal});
    }
  }
}

// A self-extractor's stub in front of a Zip64 archive: every stored offset is short by its
// length, and the directory is found before the Zip64 end record all the same.
TEST(LocateZipDirectory, Zip64ArchiveWithBytesInFront) {
  testing::BuiltZip zip = BuildZipWith([](ZipSpec& s) { s.zip64 = true; });
  Bytes bytes(100, 0x90);
  bytes.insert(bytes.end(), zip.bytes.begin(), zip.bytes.end());
  const Located got = Locate(bytes);
  EXPECT_TRUE(got.state.HeadFlag.Contains(htCentral));
  EXPECT_TRUE(got.state.HeadFlag.Contains(htLocal));
  EXPECT_EQ(got.state.StartOffset, 100);
}

}  // namespace
}  // namespace nq::archive
