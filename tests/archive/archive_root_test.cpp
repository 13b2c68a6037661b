// TArchiveRoot on real files: assigning ArchiveFile and ArcType, dates and volume naming.
#include "archive/archive_root.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "archive/volume_naming.h"
#include "temp_folder.h"
#include "zip_builder.h"

namespace nq::archive {
namespace {

using testing::BuildZip;
using testing::Bytes;
using testing::TempFolder;
using testing::ZipSpec;

// RarBytes gives 200 bytes that open with the six signature bytes and are zero after them.
Bytes RarBytes() {
  Bytes b(200, 0);
  const char sig[] = "Rar!\x1a\x07";
  std::copy(sig, sig + 6, b.begin());
  return b;
}

TEST(TArchiveRoot, MissingPathIsNoArchiveWithEmptyName) {
  TempFolder dir;
  TArchiveRoot archive;
  // Write returns the path it wrote, so the archive takes a real ZIP file first.
  archive.SetArchiveFile(dir.Write("a.zip", BuildZip(ZipSpec{}).bytes));
  ASSERT_EQ(archive.ArcType(), atZip);
  // A missing file drops both the type, to atNA, and the name, to empty.
  archive.SetArchiveFile(dir.PathOf("missing.zip"));
  EXPECT_EQ(archive.ArcType(), atNA);
  EXPECT_EQ(archive.ArchiveFile(), "");
  archive.SetArchiveFile("");
  EXPECT_EQ(archive.ArcType(), atNA);
}

TEST(TArchiveRoot, SmallFileIsNoArchiveButKeepsItsName) {
  TempFolder dir;
  TArchiveRoot archive;
  // 19 bytes are too few to identify, yet the path and size are kept.
  const std::string path = dir.Write("tiny.zip", Bytes(19, 'P'));
  archive.SetArchiveFile(path);
  EXPECT_EQ(archive.ArcType(), atNA);
  std::string expected = path;
  // ArchiveFile reports the path with backslashes in place of slashes.
  std::replace(expected.begin(), expected.end(), '/', '\\');
  EXPECT_EQ(archive.ArchiveFile(), expected);
  EXPECT_EQ(archive.ArchiveSize, 19);
}

TEST(TArchiveRoot, AssigningArcTypeIdentifiesAgain) {
  TempFolder dir;
  TArchiveRoot archive;
  // With no file set, assigning a type changes nothing.
  archive.SetArcType(atZip);  // no file yet: nothing changes
  EXPECT_EQ(archive.ArcType(), atNA);

  const std::string path = dir.Write("data.bin", BuildZip(ZipSpec{}).bytes);
  archive.SetArchiveFile(path);
  // Assigning any type identifies the current file again, so atCab gives way to what the file
  // holds.
  archive.SetArcType(atCab);
  EXPECT_EQ(archive.ArcType(), atZip);  // the value given is ignored

  // The same path now holds RAR bytes, which the next assignment finds.
  dir.Write("data.bin", RarBytes());
  archive.SetArcType(atZip);
  EXPECT_EQ(archive.ArcType(), atRar);

  std::filesystem::remove(path);
  archive.SetArcType(atRar);
  // Once the file is gone, identifying again gives atFileOpenErr, while setting a missing path in
  // the first test gives atNA.
  EXPECT_EQ(archive.ArcType(), atFileOpenErr);
}

TEST(TArchiveRoot, ArchiveDateIsTheFileDate) {
  TempFolder dir;
  const std::string path = dir.Write("dated.zip", BuildZip(ZipSpec{}).bytes);
  // DOS packing puts the year offset at bit 25, the month at 21, the day at 16, the hour at 11 and
  // the minute at 5, with the 2-second field left 0.
  const std::uint32_t dos = (44u << 25) | (6u << 21) | (15u << 16) | (10u << 11) | (30u << 5);
  ASSERT_TRUE(os::SetFileDosDateTime(path, dos));
  TArchiveRoot archive;
  archive.SetArchiveFile(path);
  EXPECT_EQ(archive.ArchiveDate, dos);
}

TEST(TArchiveRoot, RarVolumeNamingFromExtension) {
  TempFolder dir;
  TArchiveRoot archive;
  archive.SetArchiveFile(dir.Write("set.r05", RarBytes()));
  EXPECT_EQ(archive.ArcType(), atRar);
  EXPECT_EQ(archive.VolumeLetter, 'r');
  // ".r05" gives 6, its digits plus one, as the table below shows for other kinds too.
  EXPECT_EQ(archive.VolumeNumber, 6);
}

TEST(VolumeNaming, NumberAndLetterFromTheExtension) {
  struct Case {
    TArcType kind;
    const char* path;
    std::int32_t number;
    char letter;
  };
  // The table shows the pattern: numbered extensions give their number plus one, the kind's own
  // extension gives 0 (1 for .arj), and the letter comes from the extension, or is 'q' for RAR
  // sets without numbered parts.
  const Case cases[] = {
      {atRar, "C:\\x\\set.r05", 6, 'r'},
      {atRar, "C:\\x\\set.rar", 0, 'q'},
      {atRar, "C:\\x.y\\set", 0, 'q'},  // no extension: "Rar"
      {atRarExe, "set.exe", 0, 'q'},
      {atArj, "set.arj", 1, 'a'},
      {atArj, "set.a01", 2, 'a'},
      {atAce, "set.c12", 13, 'c'},
      {atAce, "set.ace", 0, 'C'},
      {atJar, "lib.jar", 0, 'j'},
      {atJarExe, "lib.j2", 3, 'j'},
      {atRar, "set.part1.rar", 0, 'q'},
      {atRar, "set.1", 2, '1'},
  };
  for (const Case& c : cases) {
    const VolumeNaming got = NameVolumes(c.kind, c.path);
    EXPECT_EQ(got.number, c.number) << c.path;
    EXPECT_EQ(got.letter, c.letter) << c.path;
  }
  EXPECT_FALSE(HasVolumeNaming(atZip));
  EXPECT_TRUE(HasVolumeNaming(atRarExe));
}

TEST(ArcTypeName, EveryValueHasItsName) {
  EXPECT_EQ(ArcTypeName(atNA), "atNA");
  EXPECT_EQ(ArcTypeName(atZip), "atZip");
  EXPECT_EQ(ArcTypeName(atZipMV), "atZipMV");
  EXPECT_EQ(ArcTypeName(atZoo), "atZoo");
  EXPECT_EQ(static_cast<int>(atZoo), 34);
  // 35, one past atZoo, has no name and yields an empty string.
  EXPECT_EQ(ArcTypeName(static_cast<TArcType>(35)), "");
  // Every value below kArcTypeCount has a name beginning with "at".
  for (int v = 0; v < kArcTypeCount; ++v) {
    EXPECT_EQ(ArcTypeName(static_cast<TArcType>(v)).substr(0, 2), "at");
  }
  EXPECT_FALSE(IsRealKind(atUnknown));
  EXPECT_TRUE(IsRealKind(atAce));
}

}  // namespace
}  // namespace nq::archive
