// ForwardByteSource: a stream read once, with a bounded window behind the furthest read.
#include "archive/forward_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "archive/archive_root.h"

namespace nq::archive {
namespace {

// A temporary file holding bytes, read from its start as a stream would be.
struct StreamFile {
  std::FILE* file = std::tmpfile();
  explicit StreamFile(const std::vector<std::uint8_t>& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
  }
  ~StreamFile() { std::fclose(file); }
};

std::vector<std::uint8_t> Counting(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

TEST(ForwardByteSource, ReadsForwardAndLooksBackWithinItsWindow) {
  const auto bytes = Counting(1 << 20);
  StreamFile stream(bytes);
  ForwardByteSource source(stream.file, 1 << 17);
  std::vector<std::uint8_t> got(1000);
  ASSERT_EQ(source.ReadAt(600000, got), got.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 600000));
  // A little behind the furthest read is still there: a decoder's read-ahead given back.
  ASSERT_EQ(source.ReadAt(600000 - 50000, got), got.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 550000));
  EXPECT_FALSE(source.LookedTooFarBack());
  // The start has gone: nothing is read, and that is noted.
  EXPECT_EQ(source.ReadAt(0, got), 0u);
  EXPECT_TRUE(source.LookedTooFarBack());
  EXPECT_TRUE(source.HeldFromStart().empty());
}

TEST(ForwardByteSource, EndsWhereTheStreamEnds) {
  const auto bytes = Counting(5000);
  StreamFile stream(bytes);
  ForwardByteSource source(stream.file);
  std::vector<std::uint8_t> got(100);
  EXPECT_EQ(source.ReadAt(4950, got), 50u);
  EXPECT_TRUE(source.Ended());
  EXPECT_EQ(source.Size(), 5000);
  EXPECT_EQ(source.ReadAt(5000, got), 0u);
  // Nothing dropped yet: a caller may still keep the whole stream.
  EXPECT_EQ(source.HeldFromStart().size(), 5000u);
}

TEST(ForwardByteSource, DrainTellsWhetherTheEndRecordArrived) {
  for (const bool whole : {true, false}) {
    auto bytes = Counting(300000);
    const std::vector<std::uint8_t> end = {'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 'a', 'b', 'c'};
    bytes.insert(bytes.end(), end.begin(), end.end() - (whole ? 0 : 5));
    StreamFile stream(bytes);
    ForwardByteSource source(stream.file);
    std::vector<std::uint8_t> got(64);
    ASSERT_EQ(source.ReadAt(1000, got), got.size());
    source.Drain();
    EXPECT_EQ(source.EndedWithEndRecord(), whole);
  }
}

TEST(ForwardByteSource, IdentifiedByItsFirstRecord) {
  struct Case {
    std::vector<std::uint8_t> head;
    TArcType kind;
  };
  const Case cases[] = {{{'P', 'K', 3, 4, 20, 0}, atZip},
                        {{'P', 'K', 7, 8, 'P', 'K', 3, 4}, atZip},
                        {{'P', 'K', 5, 6, 0, 0}, atZip},
                        {{'M', 'Z', 0, 0, 'P', 'K', 3, 4}, atNA},
                        {{}, atNA}};
  for (const Case& c : cases) {
    auto bytes = c.head;
    bytes.resize(bytes.size() + 64);
    if (c.head.empty()) bytes.clear();
    StreamFile stream(bytes);
    TArchiveRoot root;
    root.SetArchiveSource(std::make_shared<ForwardByteSource>(stream.file), "-");
    EXPECT_EQ(root.ArcType(), c.kind);
    root.SetArchiveSource(nullptr, "");
  }
}

}  // namespace
}  // namespace nq::archive
