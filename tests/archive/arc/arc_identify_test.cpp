// An ARC archive is told by its first member's method byte, whichever method it is.
#include <gtest/gtest.h>

#include "archive/identify.h"
#include "archive/scrambled_records.h"
#include "archive/arc/arc_test_support.h"

namespace nq::archive {
namespace {

using namespace testing;

TArcType IdentifyArchive(Bytes bytes) {
  MemoryByteSource source(std::move(bytes));
  ArchiveIdentity id;
  return Identify(source, "C:\\data\\file.arc", id, [] { return atZipMV; }, ScrambleStartKeys());
}

TEST(ArcIdentify, EveryFirstMethodGivesArc) {
  const Bytes text = codecs::testing::SampleText(300, 3);
  for (std::uint8_t method : {1, 2, 3, 4, 5, 6, 7, 8, 9, 30}) {
    SCOPED_TRACE(int{method});
    // The data need not decode for identification: a member and the end marker.
    const Bytes archive = Concat({ArcMember(method, "FIRST.TXT", text, 300, 0), kArcEnd});
    EXPECT_EQ(ArcTypeName(IdentifyArchive(archive)), "atArc");
  }
  for (std::uint8_t method : {10, 11}) {
    const Bytes archive = Concat({ArcMember(method, "FIRST.TXT", text, 300, 0), kArcEnd});
    EXPECT_EQ(ArcTypeName(IdentifyArchive(archive)), "atPak");
  }
}

}  // namespace
}  // namespace nq::archive
