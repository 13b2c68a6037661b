#include "os/large_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace nq::os {
namespace {

// Both ways of getting the memory (heap below a few megabytes, a mapping above): every byte
// is usable, and moving hands the block over once.
TEST(LargeBuffer, SmallAndLargeBlocksAreWholeAndMoveOnce) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{4096}, std::size_t{(3u << 20) + 7},
                                 std::size_t{(17u << 20) + 1}}) {
    SCOPED_TRACE(size);
    LargeBuffer a;
    ASSERT_TRUE(a.Allocate(size));
    ASSERT_NE(a.Data(), nullptr);
    EXPECT_EQ(a.Size(), size);
    std::memset(a.Data(), 0xA5, size);
    EXPECT_EQ(a.Data()[size - 1], 0xA5);

    LargeBuffer b(std::move(a));
    EXPECT_EQ(a.Data(), nullptr);
    EXPECT_EQ(a.Size(), 0u);
    EXPECT_EQ(b.Size(), size);
    EXPECT_EQ(b.Data()[0], 0xA5);

    LargeBuffer c;
    ASSERT_TRUE(c.Allocate(16));
    c = std::move(b);  // the 16 bytes are given back
    EXPECT_EQ(c.Size(), size);
    ASSERT_TRUE(c.Allocate(size / 2 + 1));  // reallocating replaces the block
    EXPECT_EQ(c.Size(), size / 2 + 1);
  }
}

TEST(LargeBuffer, AnImpossibleSizeFailsCleanly) {
  LargeBuffer a;
  ASSERT_TRUE(a.Allocate(64));
  EXPECT_FALSE(a.Allocate(SIZE_MAX - 4096));
  EXPECT_EQ(a.Data(), nullptr);
  EXPECT_EQ(a.Size(), 0u);
}

}  // namespace
}  // namespace nq::os
