// ARC members made here with arc (packed, squeezed, crunched, squashed and stored, picked by
// arc per file), decoded byte-exact with the CRC-16 of their headers; the fixture archives;
// and damaged members.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "codecs/lzw/lzw_decoders.h"
#include "codecs/streamio/stream_test_support.h"

namespace nq::codecs {
namespace {

using namespace testing;

struct ArcMember {
  unsigned method = 0;
  std::string name;
  std::uint16_t crc = 0;
  std::uint32_t unpacked = 0;
  Bytes data;
};

// The members of an ARC archive, up to the end marker.
std::vector<ArcMember> ReadArc(const Bytes& a) {
  std::vector<ArcMember> members;
  std::size_t at = 0;
  while (at + 2 <= a.size() && a[at] == 0x1A && a[at + 1] != 0) {
    ArcMember m;
    m.method = a[at + 1];
    const std::size_t header = m.method == 1 ? 25 : 29;
    if (at + header > a.size()) break;
    m.name = std::string(reinterpret_cast<const char*>(&a[at + 2]));
    const std::uint32_t packed = Le32(a, at + 15);
    m.crc = Le16(a, at + 23);
    m.unpacked = m.method == 1 ? packed : Le32(a, at + 25);
    at += header;
    if (at + packed > a.size()) break;
    m.data.assign(a.begin() + static_cast<std::ptrdiff_t>(at),
                  a.begin() + static_cast<std::ptrdiff_t>(at + packed));
    at += packed;
    members.push_back(std::move(m));
  }
  return members;
}

MemoryDecoderContext DecodeMember(const ArcMember& m, std::uint32_t readChunk = 0xFFFFFFFF) {
  return DecodeStream(DecodeArc, m.data, m.unpacked, m.method, readChunk);
}

std::map<std::string, Bytes> SampleFiles() {
  std::mt19937 rng(9);
  std::exponential_distribution<double> geometric(0.08);
  Bytes geo(20000);
  for (auto& b : geo) b = static_cast<std::uint8_t>(std::min(255.0, geometric(rng)));
  Bytes escapes;  // the escape byte alone, in runs and next to runs of other bytes
  for (int i = 0; i < 3000; ++i) {
    const auto byte = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0x90 : rng());
    escapes.insert(escapes.end(), rng() % 4 == 0 ? 1 + rng() % 600 : 1, byte);
  }
  return {{"GEO.BIN", geo},
          {"TINY.TXT", Bytes{'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a',
                             'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'b'}},
          {"TEXT.TXT", SampleText(100000, 10)},
          {"NOISE.BIN", Noise(5000, 11)},
          {"ESCAPES.BIN", escapes},
          {"ONE.TXT", Bytes{'x'}}};
}

TEST(ArcMethods, PeerMembersDecodeByteExact) {
  if (!HaveTool("arc")) GTEST_SKIP() << "arc is not installed";
  const auto files = SampleFiles();
  ScratchDir dir("arc");
  std::string names;
  for (const auto& [name, bytes] : files) {
    WriteBytes(dir / name, bytes);
    names += " " + name;
  }
  ASSERT_TRUE(dir.Run("arc a crunch.arc" + names));
  ASSERT_TRUE(dir.Run("arc aq squash.arc" + names));
  std::set<unsigned> methods;
  for (const char* archive : {"crunch.arc", "squash.arc"}) {
    for (const ArcMember& m : ReadArc(ReadFileBytes(dir / archive))) {
      SCOPED_TRACE(std::string(archive) + " " + m.name + " method " + std::to_string(m.method));
      methods.insert(m.method);
      ASSERT_TRUE(files.count(m.name));
      for (const std::uint32_t chunk : {0xFFFFFFFFu, 3u}) {
        const auto ctx = DecodeMember(m, chunk);
        EXPECT_TRUE(ctx.errors.empty());
        EXPECT_TRUE(ctx.output == files.at(m.name));
        EXPECT_EQ(Crc16(ctx.output), m.crc);
      }
    }
  }
  EXPECT_EQ(methods, (std::set<unsigned>{2, 3, 4, 8, 9}));
}

TEST(ArcMethods, FixtureArchives) {
  const std::string kinds = std::string(NQ_FIXTURES_DIR) + "/kinds/";
  const Bytes arc = ReadFileBytes(kinds + "ARC601.ARC");
  if (arc.empty()) GTEST_SKIP() << "fixtures absent";
  const auto members = ReadArc(arc);
  ASSERT_EQ(members.size(), 3u);
  for (const ArcMember& m : members) {
    SCOPED_TRACE(m.name);
    const auto ctx = DecodeMember(m);
    EXPECT_TRUE(ctx.errors.empty());
    EXPECT_EQ(ctx.output.size(), m.unpacked);
    EXPECT_EQ(Crc16(ctx.output), m.crc);
  }
  // PAK's crushed members (method 10) are refused by name.
  for (const ArcMember& m : ReadArc(ReadFileBytes(kinds + "PAK100.PAK"))) {
    const auto ctx = DecodeMember(m);
    EXPECT_EQ(ctx.errors, std::vector<int>{kMsgUnsupportedMethod});
    EXPECT_TRUE(ctx.output.empty());
  }
}

TEST(ArcMethods, DamagedMembers) {
  struct Case {
    const char* name;
    unsigned method;
    Bytes data;
    std::int64_t unpacked;
    std::string output;
    int error;
  };
  const std::vector<Case> cases = {
      {"packed run", 3, {'a', 0x90, 5, 'b'}, 6, "aaaaab", 0},
      {"packed literal escape, then a run of it", 3, {0x90, 0, 0x90, 3}, 3, "\x90\x90\x90", 0},
      {"packed run with nothing before it", 3, {0x90, 4, 'a'}, 5, "", kMsgBadBlock},
      {"packed, longer than declared", 3, {'a', 0x90, 200}, 100, std::string(100, 'a'),
       kMsgDataTooLong},
      {"stored, shorter than declared", 2, {'a', 'b'}, 3, "ab", kMsgDataEndEarly},
      {"squeezed, too many nodes", 4, {0x01, 0x02, 0, 0}, 1, "", kMsgBadBlock},
      {"squeezed, child beyond the nodes", 4, {1, 0, 0xFE, 0xFF, 5, 0, 0}, 1, "", kMsgBadBlock},
      {"squeezed, leaf beyond the end code", 4, {1, 0, 0x00, 0xFE, 0xFE, 0xFF, 0}, 1, "",
       kMsgBadBlock},
      // One node: bit 0 -> 'A' (leaf -66), bit 1 -> end (leaf -257).
      {"squeezed, two codes and the end", 4, {1, 0, 0xBE, 0xFF, 0xFF, 0xFE, 0x04}, 2, "AA", 0},
      {"squeezed, cut before the end code", 4, {1, 0, 0xBE, 0xFF, 0xFF, 0xFE, 0x00}, 20,
       std::string(8, 'A'), kMsgDataCutShort},
      {"squeezed, cut in the tree", 4, {1, 0, 0xBE}, 1, "", kMsgDataCutShort},
      {"crunched, width byte 16", 8, {16, 0x41, 0}, 1, "", kMsgBadBlock},
      {"crunched, no width byte", 8, {}, 1, "", kMsgDataCutShort},
      {"old crunch is not decoded", 5, {1, 2, 3}, 3, "", kMsgUnsupportedMethod},
      {"method 10", 10, {1, 2, 3}, 3, "", kMsgUnsupportedMethod},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ctx = DecodeStream(DecodeArc, c.data, c.unpacked, c.method);
    EXPECT_EQ(std::string(ctx.output.begin(), ctx.output.end()), c.output);
    EXPECT_EQ(ctx.errors, c.error ? std::vector<int>{c.error} : std::vector<int>{});
  }
}

TEST(ArcMethods, CutMembersFailWithoutReadingBeyond) {
  if (!HaveTool("arc")) GTEST_SKIP() << "arc is not installed";
  const auto files = SampleFiles();
  ScratchDir dir("arccut");
  WriteBytes(dir / "GEO.BIN", files.at("GEO.BIN"));
  WriteBytes(dir / "TEXT.TXT", files.at("TEXT.TXT"));
  ASSERT_TRUE(dir.Run("arc a a.arc GEO.BIN TEXT.TXT && arc aq q.arc TEXT.TXT"));
  auto members = ReadArc(ReadFileBytes(dir / "a.arc"));
  for (const ArcMember& m : ReadArc(ReadFileBytes(dir / "q.arc"))) members.push_back(m);
  for (ArcMember m : members) {
    SCOPED_TRACE(m.method);
    m.data.resize(m.data.size() / 2);
    const auto ctx = DecodeMember(m);
    ASSERT_EQ(ctx.errors.size(), 1u);
    EXPECT_TRUE(ctx.errors[0] == kMsgDataEndEarly || ctx.errors[0] == kMsgDataCutShort);
    EXPECT_TRUE(ctx.Run().DataError);
    EXPECT_LT(ctx.output.size(), m.unpacked);
  }
}

}  // namespace
}  // namespace nq::codecs
