// ARJ members made here with arj at every method (-m0 to -m4), and the fixture archive, decoded
// byte-exact with the CRC-32 of their headers; cut and damaged members.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "codecs/lzh/lzh_decoders.h"
#include "codecs/streamio/stream_test_support.h"

namespace nq::codecs {
namespace {

using namespace testing;

// One member as its header gives it: the method byte, name, CRC-32 and original size, plus its
// packed data.
struct ArjMember {
  unsigned method = 0;
  std::string name;
  std::uint32_t crc = 0;
  std::uint32_t unpacked = 0;
  Bytes data;
};

// The members after the main header, up to the end marker.
std::vector<ArjMember> ReadArj(const Bytes& a) {
  // Each header starts with the two-byte mark and a 16-bit basic header size. The basic header is
  // followed by a 4-byte CRC, then by extended headers, each made of a 16-bit size, its bytes and
  // a 4-byte CRC, and ended by a size of 0. The first header read is the archive's main header and
  // is skipped.
  std::vector<ArjMember> members;
  std::size_t at = 0;
  bool mainHeader = true;
  while (at + 4 <= a.size() && a[at] == 0x60 && a[at + 1] == 0xEA) {
    const std::size_t size = Le16(a, at + 2);
    // A size of zero is the end marker. Otherwise the basic header, its CRC and the first
    // extended-size field must all fit in the archive.
    if (size == 0 || at + 4 + size + 4 + 2 > a.size()) break;
    const std::size_t basic = at + 4;
    std::size_t next = basic + size + 4;
    while (next + 2 <= a.size() && Le16(a, next) != 0) next += 2 + Le16(a, next) + 4;
    // Steps over the zero size that closes the extended headers, so next is where this member's
    // data begins.
    next += 2;
    if (mainHeader) {
      mainHeader = false;
      at = next;
      continue;
    }
    ArjMember m;
    // In the basic header the method is byte 5, the packed size is at 12, the original size at 16
    // and the CRC at 20. Byte 0 gives the offset of the NUL-terminated name.
    m.method = a[basic + 5];
    const std::uint32_t packed = Le32(a, basic + 12);
    m.unpacked = Le32(a, basic + 16);
    m.crc = Le32(a, basic + 20);
    m.name = std::string(reinterpret_cast<const char*>(&a[basic + a[basic]]));
    // A member whose data runs past the archive ends the list and is not included.
    if (next + packed > a.size()) break;
    m.data.assign(a.begin() + static_cast<std::ptrdiff_t>(next),
                  a.begin() + static_cast<std::ptrdiff_t>(next + packed));
    members.push_back(std::move(m));
    at = next + packed;
  }
  return members;
}

// chunk is passed to DecodeStream unchanged. The tests decode with the default and with 5.
MemoryDecoderContext DecodeMember(const ArjMember& m, std::uint32_t chunk = 0xFFFFFFFF) {
  return DecodeStream(DecodeArj, m.data, m.unpacked, m.method, chunk);
}

// The samples cover long text, text followed by a 70000-byte run, incompressible noise, a single
// byte and an empty file.
std::map<std::string, Bytes> SampleFiles() {
  Bytes long_runs = SampleText(70000, 21);
  long_runs.insert(long_runs.end(), 70000, 'z');  // matches as long as the coding allows
  return {{"text.txt", SampleText(150000, 20)},
          {"runs.bin", long_runs},
          {"noise.bin", Noise(40000, 22)},
          {"one.txt", Bytes{'x'}},
          {"empty.txt", Bytes{}}};
}

// Archives the samples with the installed tool at each method from 0 to 4. Every member is decoded
// with both chunk values and checked against the original bytes and the CRC-32 from its header.
TEST(Arj, PeerMembersOfEveryMethodDecodeByteExact) {
  if (!HaveTool("arj")) GTEST_SKIP() << "arj is not installed";
  const auto files = SampleFiles();
  ScratchDir dir("arj");
  std::string names;
  for (const auto& [name, bytes] : files) {
    WriteBytes(dir / name, bytes);
    names += " " + name;
  }
  for (int method = 0; method <= 4; ++method) {
    const std::string archive = "m" + std::to_string(method) + ".arj";
    ASSERT_TRUE(dir.Run("arj a -y -m" + std::to_string(method) + " " + archive + names));
    const auto members = ReadArj(ReadFileBytes(dir / archive));
    // Every sample file must come back as a member, the empty one included.
    ASSERT_EQ(members.size(), files.size());
    for (const ArjMember& m : members) {
      SCOPED_TRACE(archive + " " + m.name + " method " + std::to_string(m.method));
      ASSERT_TRUE(files.count(m.name));
      for (const std::uint32_t chunk : {0xFFFFFFFFu, 5u}) {
        const auto ctx = DecodeMember(m, chunk);
        EXPECT_TRUE(ctx.errors.empty());
        EXPECT_TRUE(ctx.output == files.at(m.name));
        EXPECT_EQ(ctx.FinalCrc(), m.crc);
      }
    }
  }
}

// The fixture's originals are not at hand, so each member is checked only against its stated size
// and its header's CRC.
TEST(Arj, FixtureArchive) {
  const Bytes arj = ReadFileBytes(std::string(NQ_FIXTURES_DIR) + "/kinds/ARJ020B.ARJ");
  if (arj.empty()) GTEST_SKIP() << "fixtures absent";
  const auto members = ReadArj(arj);
  ASSERT_EQ(members.size(), 3u);
  for (const ArjMember& m : members) {
    SCOPED_TRACE(m.name);
    const auto ctx = DecodeMember(m);
    EXPECT_TRUE(ctx.errors.empty());
    EXPECT_EQ(ctx.output.size(), m.unpacked);
    EXPECT_EQ(ctx.FinalCrc(), m.crc);
  }
}

TEST(Arj, CutAndDamagedMembers) {
  if (!HaveTool("arj")) GTEST_SKIP() << "arj is not installed";
  ScratchDir dir("arjbad");
  const Bytes text = SampleText(60000, 23);
  WriteBytes(dir / "t.txt", text);
  // Runs only methods 1 and 4, since the step of 3 skips 2 and 3.
  for (int method = 1; method <= 4; method += 3) {
    SCOPED_TRACE(method);
    const std::string archive = "a" + std::to_string(method) + ".arj";
    ASSERT_TRUE(dir.Run("arj a -y -m" + std::to_string(method) + " " + archive + " t.txt"));
    const auto members = ReadArj(ReadFileBytes(dir / archive));
    ASSERT_EQ(members.size(), 1u);
    ArjMember cut = members[0];
    // With half the packed data there must be exactly one cut-short error, the data error flag
    // must be set, and the output must be a strict prefix of the text.
    cut.data.resize(cut.data.size() / 2);
    auto ctx = DecodeMember(cut);
    EXPECT_EQ(ctx.errors, std::vector<int>{kMsgDataCutShort});
    EXPECT_TRUE(ctx.Run().DataError);
    ASSERT_LT(ctx.output.size(), text.size());
    EXPECT_TRUE(std::equal(ctx.output.begin(), ctx.output.end(), text.begin()));
    // Every byte flipped in turn over the first part: never a crash, never more than the size.
    ArjMember flipped = members[0];
    // Each of the first 200 bytes is flipped and then restored, so only one byte differs at a
    // time.
    for (std::size_t i = 0; i < 200 && i < flipped.data.size(); ++i) {
      flipped.data[i] ^= 0x5A;
      ctx = DecodeMember(flipped);
      EXPECT_LE(ctx.output.size(), text.size());
      flipped.data[i] ^= 0x5A;
    }
  }
}

TEST(Arj, HandMadeStreams) {
  struct Case {
    const char* name;
    unsigned method;
    Bytes data;
    std::int64_t unpacked;
    std::string output;
    int error;
  };
  // Method 5 lies outside 0 to 4 and is refused with no output.
  const std::vector<Case> cases = {
      // Method 4: 0 then 8 bits is a literal; "10" + 1 bit is c = 1 or 2 (a match of 3 or 4).
      // 'a' = 0 01100001, then a match of 3 at distance 1: 10 0 (c = 1), 0 and 9 zero bits.
      {"fast literal and match", 4, {0x30, 0xC0, 0x00, 0x00}, 4, "aaaa", 0},
      {"fast, cut short", 4, {0x30}, 4, "", kMsgDataCutShort},
      // A block with the pretree count 20 (more than its 19 codes).
      {"pretree count too large", 1, {0x00, 0x01, 0xA0, 0x00, 0x00}, 1, "", kMsgBadBlock},
      // One block, pretree: a single symbol (count 0, symbol 19 > 18).
      {"single pretree symbol out of range",
       1,
       {0x00, 0x01, 0x04, 0xC0, 0, 0},
       1,
       "",
       kMsgBadBlock},
      {"method 5", 5, {1, 2}, 2, "", kMsgUnsupportedMethod},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Decodes with the default chunk. The expected error list is empty when error is 0, and
    // otherwise holds that one code.
    const auto ctx = DecodeStream(DecodeArj, c.data, c.unpacked, c.method);
    EXPECT_EQ(std::string(ctx.output.begin(), ctx.output.end()), c.output);
    EXPECT_EQ(ctx.errors, c.error ? std::vector<int>{c.error} : std::vector<int>{});
  }
}

}  // namespace
}  // namespace nq::codecs
