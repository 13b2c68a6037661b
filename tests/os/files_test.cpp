/*
 * Checks the open-file calls against scratch files. A mode combines an access flag (read, write or
 * both) with a sharing flag. Reads, writes, seeks, resizing, flushing and closing all go through
 * the handle that a File object holds. Failures must leave LastError and LastErrorText describing
 * them, and calls on kInvalidHandle must return 0, -1 or false. Each File declared in an inner
 * block is closed at the end of that block, and later opens of the same file depend on that.
 */
#include <gtest/gtest.h>

#include <string>

#include "os/os.h"
#include "scratch_folder.h"

namespace nq::os {
namespace {

using testing::ScratchFolder;

class Files : public ScratchFolder {};

TEST_F(Files, OpeningAMissingFileFailsWithNotFound) {
  File f(Path("missing.bin"), fmOpenRead | fmShareDenyNone);
  EXPECT_FALSE(f.IsOpen());
  // A missing file is reported as IoError::NotFound, with a non-empty message.
  EXPECT_EQ(LastError(), IoError::NotFound);
  EXPECT_FALSE(LastErrorText().empty());
}

TEST_F(Files, CreateTruncatesAnExistingFile) {
  Write("f.bin", "a long original content");
  {
    File f(Path("f.bin"), fmCreate);
    ASSERT_TRUE(f.IsOpen());
    // fmCreate empties an existing file at once: the size is 0 before anything is written.
    EXPECT_EQ(FileSize(f.Handle()), 0);
    EXPECT_EQ(FileWrite(f.Handle(), "new", 3), 3);
  }
  EXPECT_EQ(Read("f.bin"), "new");
}

TEST_F(Files, AccessNibbleDecidesWhatTheHandleMayDo) {
  Write("f.bin", "0123456789");
  char buffer[4] = {};
  {
    File reader(Path("f.bin"), fmOpenRead | fmShareDenyNone);
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_EQ(FileRead(reader.Handle(), buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // A write through a read-only handle must not succeed. Either 0 or a negative count passes.
    EXPECT_LE(FileWrite(reader.Handle(), "x", 1), 0);
  }
  {
    File writer(Path("f.bin"), fmOpenWrite | fmShareDenyNone);
    ASSERT_TRUE(writer.IsOpen());
    EXPECT_LE(FileRead(writer.Handle(), buffer, 4), 0);
    // fmOpenWrite starts at offset 0 and keeps the rest, so the file becomes ab23456789.
    EXPECT_EQ(FileWrite(writer.Handle(), "ab", 2), 2);  // overwrites in place, no truncation
  }
  {
    File both(Path("f.bin"), fmOpenReadWrite | fmShareExclusive);
    ASSERT_TRUE(both.IsOpen());
    // Reading three bytes moves the position to 3, so the Z below replaces byte 3: ab23456789
    // becomes ab2Z456789.
    EXPECT_EQ(FileRead(both.Handle(), buffer, 3), 3);
    EXPECT_EQ(FileWrite(both.Handle(), "Z", 1), 1);
  }
  EXPECT_EQ(Read("f.bin"), "ab2Z456789");
}

#if defined(_WIN32)
TEST_F(Files, SharingNibbleIsHonouredOnWindows) {
  Write("f.bin", "x");
  {
    File first(Path("f.bin"), fmOpenRead | fmShareDenyWrite);
    ASSERT_TRUE(first.IsOpen());
    // While the first opener denies writing, another reader is let in but a writer is refused as
    // AccessDenied.
    EXPECT_TRUE(File(Path("f.bin"), fmOpenRead | fmShareDenyNone).IsOpen());
    EXPECT_FALSE(File(Path("f.bin"), fmOpenWrite | fmShareDenyNone).IsOpen());
    EXPECT_EQ(LastError(), IoError::AccessDenied);
  }
  {
    File first(Path("f.bin"), fmOpenRead | fmShareExclusive);
    ASSERT_TRUE(first.IsOpen());
    // An exclusive first opener refuses even a reader.
    EXPECT_FALSE(File(Path("f.bin"), fmOpenRead | fmShareDenyNone).IsOpen());
  }
  // Both earlier blocks have closed their handles, so a read-write open succeeds again.
  File again(Path("f.bin"), fmOpenReadWrite | fmShareDenyNone);
  EXPECT_TRUE(again.IsOpen());
}
#endif

TEST_F(Files, ReadingPastTheEndGivesWhatIsThere) {
  Write("f.bin", "abc");
  File f(Path("f.bin"), fmOpenRead | fmShareDenyWrite);
  char buffer[16];
  // Asking for 16 bytes of a 3-byte file returns 3. At the end of the file the next read returns
  // 0.
  EXPECT_EQ(FileRead(f.Handle(), buffer, sizeof buffer), 3);
  EXPECT_EQ(FileRead(f.Handle(), buffer, sizeof buffer), 0);
}

TEST_F(Files, SeekOriginsAndSetSize) {
  File f(Path("f.bin"), fmCreate);
  ASSERT_TRUE(f.IsOpen());
  ASSERT_EQ(FileWrite(f.Handle(), "0123456789", 10), 10);
  struct Step {
    std::int64_t offset;
    int origin;
    std::int64_t position;
  } steps[] = {{2, soBeginning, 2}, {3, soCurrent, 5}, {-1, soCurrent, 4},
               {0, soEnd, 10},      {-4, soEnd, 6},    {20, soBeginning, 20}};
  // Positions build on each other: 2 from the start, then +3 gives 5, -1 gives 4, the end is 10,
  // end minus 4 is 6, and 20 from the start lies past the end.
  for (const Step& s : steps)
    EXPECT_EQ(FileSeek(f.Handle(), s.offset, s.origin), s.position) << s.offset << "/" << s.origin;
  EXPECT_EQ(FileSize(f.Handle()), 10);  // seeking past the end does not grow the file

  // Shrinking to 4 and then growing to 100000 keeps 0123 and fills the new part with zeros. So
  // reading 4 bytes from offset 2 gives 23 followed by two zero bytes.
  ASSERT_TRUE(FileSetSize(f.Handle(), 4));
  EXPECT_EQ(FileSize(f.Handle()), 4);
  ASSERT_TRUE(FileSetSize(f.Handle(), 100000));
  EXPECT_EQ(FileSize(f.Handle()), 100000);
  ASSERT_EQ(FileSeek(f.Handle(), 2, soBeginning), 2);
  char buffer[4];
  ASSERT_EQ(FileRead(f.Handle(), buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), std::string("23") + std::string(2, '\0'));
  EXPECT_TRUE(FileFlush(f.Handle()));
}

TEST_F(Files, BadHandlesFailQuietly) {
  char b = 0;
  EXPECT_EQ(FileRead(kInvalidHandle, &b, 1), 0);
  EXPECT_EQ(FileWrite(kInvalidHandle, &b, 1), 0);
  EXPECT_EQ(FileSeek(kInvalidHandle, 0, soBeginning), -1);
  EXPECT_EQ(FileSize(kInvalidHandle), -1);
  EXPECT_FALSE(FileSetSize(kInvalidHandle, 0));
  // Closing an invalid handle must return without harm; its result is not checked here.
  FileClose(kInvalidHandle);
}

TEST_F(Files, AFolderCannotBeOpenedAsAFile) {
  ASSERT_TRUE(CreateDir(Path("sub")));
  File f(Path("sub"), fmOpenRead | fmShareDenyNone);
  // Opening a folder as a file fails.
  EXPECT_FALSE(f.IsOpen());
}

TEST_F(Files, NonAsciiNamesRoundTrip) {
  const std::string name = "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB1\xD0\xB0 \xC3\xA9.txt";  // "Проба é"
  Write(name, "x");
  EXPECT_TRUE(FileExists(Path(name)));
  // FindFiles must return the UTF-8 name byte for byte, unchanged by any conversion along the way.
  const auto found = FindFiles(Path("*.txt"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, name);
}

}  // namespace
}  // namespace nq::os
