/*
 * Tests TStream32's CopyFrom and the file-backed streams, using VectorStream as an in-memory
 * source and target. A count of 0 copies the whole source from its start, and any other count
 * copies from the current position. The copy runs in 128 KB blocks, pumps messages once per block,
 * checks the cancel flag before each block, and raises when the source or the target falls short.
 * The file tests use a temporary path per test, deleted before and after by the fixture. They
 * cover a failed open, create/seek/size, read notifications with the remaining counter, a handle
 * stream that borrows its handle, and a copy out of a file.
 */
#include "codecs/stream32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/os.h"
#include "codecs/vector_stream.h"

namespace nq::codecs {
namespace {

using testing::VectorStream;

std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return v;
}

// 300000 bytes need three 131072-byte blocks (two blocks are only 262144), so the pump runs 3
// times. The start position 12345 does not matter, because count 0 copies from offset 0.
TEST(Stream32CopyFrom, CountZeroCopiesAllFromTheStart) {
  VectorStream source(Pattern(300000));
  source.pos = 12345;
  VectorStream target;
  int pumps = 0;
  target.OnProcessMessages = [&] { ++pumps; };
  EXPECT_EQ(target.CopyFrom(source, 0), 300000);
  EXPECT_EQ(target.data, source.data);
  EXPECT_EQ(pumps, 3);  // 128 KB blocks: one pump per block
}

// maxChunk 7 makes each source read return at most 7 bytes, so CopyFrom must loop over short
// reads. It copies bytes 100..599, starting from the source's current position.
TEST(Stream32CopyFrom, CopiesFromTheCurrentPositionInShortReads) {
  VectorStream source(Pattern(1000));
  source.pos = 100;
  source.maxChunk = 7;
  VectorStream target;
  EXPECT_EQ(target.CopyFrom(source, 500), 500);
  EXPECT_EQ(target.data,
            std::vector<std::uint8_t>(source.data.begin() + 100, source.data.begin() + 600));
}

// With cancel already set, no block is written, yet the requested 400000 is still returned. In the
// second run the pump after the first block sets cancel once 131072 bytes are in, so exactly one
// block lands.
TEST(Stream32CopyFrom, CancelStopsBeforeTheNextBlockAndStillReturnsTheCount) {
  VectorStream source(Pattern(400000));
  VectorStream target;
  bool cancel = true;
  target.CancelFlag = &cancel;
  EXPECT_EQ(target.CopyFrom(source, 400000), 400000);
  EXPECT_TRUE(target.data.empty());

  cancel = false;
  target.OnProcessMessages = [&] { cancel = target.data.size() >= 131072; };
  EXPECT_EQ(target.CopyFrom(source, 400000), 400000);
  EXPECT_EQ(target.data.size(), 131072u);
}

// Asking 200 bytes from a 100-byte source raises EReadError. pos is set back to 0 so the second
// copy has enough source and can fail only on the write side, where writeLimit lets just 50 of the
// 100 bytes through.
TEST(Stream32CopyFrom, ShortSourceOrTargetRaises) {
  VectorStream source(Pattern(100));
  VectorStream target;
  EXPECT_THROW(target.CopyFrom(source, 200), EReadError);
  source.pos = 0;
  target.writeLimit = 50;
  EXPECT_THROW(target.CopyFrom(source, 100), EWriteError);
}

// Progress calls ProgressEvent only while a copy is running. The 10-byte copy is one block, so one
// pump triggers it exactly once.
TEST(Stream32CopyFrom, ProgressEventIsTheActiveOneDuringTheCopy) {
  VectorStream source(Pattern(10));
  VectorStream target;
  int fired = 0;
  target.ProgressEvent = [&](TStream32&) { ++fired; };
  target.Progress(target);
  EXPECT_EQ(fired, 0);  // not active before a copy
  target.OnProcessMessages = [&] { target.Progress(target); };
  target.CopyFrom(source, 10);
  EXPECT_EQ(fired, 1);
}

// The path includes the test's name so tests never share a file, and SetUp deletes any leftover so
// each test starts without one.
class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = os::TempFolder() + "nq_stream32_" + info->name() + ".bin";
    os::DeleteFile(path_);
  }
  void TearDown() override { os::DeleteFile(path_); }
  std::string path_;
};

// Opening a missing file for read does not throw; the handle stays invalid and Read and Write both
// return 0.
TEST_F(FileStreamTest, MissingFileLeavesHandleInvalidWithoutRaising) {
  TFileStream32 stream(path_, os::fmOpenRead | os::fmShareDenyNone);
  EXPECT_EQ(stream.Handle, os::kInvalidHandle);
  char buffer[4];
  EXPECT_EQ(stream.Read(buffer, 4), 0);
  EXPECT_EQ(stream.Write(buffer, 4), 0);
}

// Seek -10 from the end of 1000 bytes gives 990, and Seek32 -90 from there gives 900. Reading the
// last 100 bytes reaches the end, so the next Read returns 0. SetSize then cuts the file to 400.
TEST_F(FileStreamTest, CreateWriteReopenSeekAndSize) {
  const auto data = Pattern(1000);
  {
    TFileStream32 out(path_, os::fmCreate);
    ASSERT_NE(out.Handle, os::kInvalidHandle);
    out.WriteBuffer(data.data(), 1000);
    EXPECT_EQ(out.Size(), 1000);
  }
  {
    TFileStream32 in(path_, os::fmOpenRead | os::fmShareDenyWrite);
    ASSERT_NE(in.Handle, os::kInvalidHandle);
    EXPECT_EQ(in.Seek(std::int64_t{-10}, os::soEnd), 990);
    EXPECT_EQ(in.Seek32(-90, os::soCurrent), 900);
    std::vector<std::uint8_t> tail(100);
    in.ReadBuffer(tail.data(), 100);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), data.begin() + 900));
    EXPECT_EQ(in.Read(tail.data(), 100), 0);  // at the end
  }
  {
    TFileStream32 extend(path_, os::fmOpenReadWrite);
    ASSERT_NE(extend.Handle, os::kInvalidHandle);
    extend.SetSize(400);
    EXPECT_EQ(extend.Size(), 400);
  }
  {
    TFileStream32 truncate(path_, os::fmCreate);  // create truncates an existing file
    EXPECT_EQ(truncate.Size(), 0);
  }
}

// RemainingCounter drops by the count asked for, not the count read: 64 is subtracted although
// only 10 bytes exist. A Read that returns 0 neither notifies nor subtracts.
TEST_F(FileStreamTest, ReadNotifiesAndCountsTheRequestedBytes) {
  const auto data = Pattern(10);
  ASSERT_TRUE(os::WriteWholeFile(path_, data.data(), data.size()));
  TFileStream32 in(path_, os::fmOpenRead);
  std::int64_t remaining = 1000;
  int reads = 0;
  in.RemainingCounter = &remaining;
  in.OnRead = [&](TStream32& sender) {
    EXPECT_EQ(&sender, &in);
    ++reads;
  };
  std::uint8_t buffer[64];
  EXPECT_EQ(in.Read(buffer, 64), 10);  // short read still counts the 64 asked for
  EXPECT_EQ(remaining, 1000 - 64);
  EXPECT_EQ(in.Read(buffer, 64), 0);  // nothing read: no notification, no count
  EXPECT_EQ(remaining, 1000 - 64);
  EXPECT_EQ(reads, 1);
}

// Destroying the THandleStream32 leaves os::File's handle open, so the second write lands too and
// the size is 3 + 3 = 6.
TEST_F(FileStreamTest, HandleStreamDoesNotOwnItsHandle) {
  os::File file(path_, os::fmCreate);
  ASSERT_TRUE(file.IsOpen());
  {
    THandleStream32 borrowed(file.Handle());
    EXPECT_EQ(borrowed.Write("abc", 3), 3);
  }
  EXPECT_EQ(os::FileWrite(file.Handle(), "def", 3), 3);  // still open
  EXPECT_EQ(os::FileSize(file.Handle()), 6);
}

// Count 0 on a file stream copies the whole 200000-byte file, which takes two blocks.
TEST_F(FileStreamTest, CopyBetweenFiles) {
  const auto data = Pattern(200000);
  ASSERT_TRUE(os::WriteWholeFile(path_, data.data(), data.size()));
  TFileStream32 in(path_, os::fmOpenRead | os::fmShareDenyWrite);
  VectorStream target;
  EXPECT_EQ(target.CopyFrom(in, 0), 200000);
  EXPECT_EQ(target.data, data);
}

}  // namespace
}  // namespace nq::codecs
