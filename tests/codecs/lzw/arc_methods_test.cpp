// ARC members made here with arc (packed, squeezed, crunched, squashed and stored, picked by
// arc per file), decoded byte-exact with the CRC-16 of their headers; the fixture archives;
// and damaged members.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "codecs/lzw/lzw_decoders.h"
#include "codecs/lzw/old_crunch.h"
#include "codecs/streamio/stream_test_support.h"

namespace nq::codecs {
namespace {

using namespace testing;

// One member as ReadArc finds it: method byte, name, header CRC-16, unpacked size, and the packed
// bytes that follow the header.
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
  // Every header starts with 0x1A; a method byte of 0 is the end marker, and any other first byte
  // or running out of bytes also ends the scan.
  while (at + 2 <= a.size() && a[at] == 0x1A && a[at + 1] != 0) {
    ArcMember m;
    m.method = a[at + 1];
    // Method 1 headers are 25 bytes with no unpacked size, so their packed size is used; others
    // are 29 bytes. A method-8 member with 100 packed bytes at offset 0 spans 0 to 128, and the
    // next header starts at 129.
    const std::size_t header = m.method == 1 ? 25 : 29;
    if (at + header > a.size()) break;
    // The name is read as a C string from offset 2, up to its first zero byte.
    m.name = std::string(reinterpret_cast<const char*>(&a[at + 2]));
    const std::uint32_t packed = Le32(a, at + 15);
    m.crc = Le16(a, at + 23);
    m.unpacked = m.method == 1 ? packed : Le32(a, at + 25);
    at += header;
    // A header or data cut by the end of the archive stops the scan; the members complete so far
    // are returned.
    if (at + packed > a.size()) break;
    m.data.assign(a.begin() + static_cast<std::ptrdiff_t>(at),
                  a.begin() + static_cast<std::ptrdiff_t>(at + packed));
    at += packed;
    members.push_back(std::move(m));
  }
  return members;
}

// The member's method number selects the decoding in DecodeArc, with its unpacked size as the
// expected output length.
MemoryDecoderContext DecodeMember(const ArcMember& m, std::uint32_t readChunk = 0xFFFFFFFF) {
  return DecodeStream(DecodeArc, m.data, m.unpacked, m.method, readChunk);
}

std::map<std::string, Bytes> SampleFiles() {
  std::mt19937 rng(9);
  // Exponential draws with rate 0.08 average 12.5 and are clamped at 255, so small byte values
  // dominate.
  std::exponential_distribution<double> geometric(0.08);
  Bytes geo(20000);
  for (auto& b : geo) b = static_cast<std::uint8_t>(std::min(255.0, geometric(rng)));
  Bytes escapes;  // the escape byte alone, in runs and next to runs of other bytes
  for (int i = 0; i < 3000; ++i) {
    // One byte in three is 0x90, the run escape.
    const auto byte = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0x90 : rng());
    // One time in four the byte is repeated 1 to 600 times, otherwise written once.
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
      // Each member is decoded with unsplit reads and with 3-byte reads, and the CRC-16 of the
      // output must equal the header's.
      for (const std::uint32_t chunk : {0xFFFFFFFFu, 3u}) {
        const auto ctx = DecodeMember(m, chunk);
        EXPECT_TRUE(ctx.errors.empty());
        EXPECT_TRUE(ctx.output == files.at(m.name));
        EXPECT_EQ(Crc16(ctx.output), m.crc);
      }
    }
  }
  // Across both archives arc must have chosen exactly methods 2, 3, 4, 8 and 9, so each of these
  // decoders is exercised.
  EXPECT_EQ(methods, (std::set<unsigned>{2, 3, 4, 8, 9}));
}

// The first crunch, written here with the decoder's own slot table: no packaged program makes
// it, but nomarch extracts it, which proves the hashing.
Bytes OldCrunch(const Bytes& data) {
  const auto table = std::make_unique<OldCrunchTable>();
  std::map<std::pair<int, int>, int> slots;
  // Maps (prefix, last byte) to slot for each entry the fresh table already holds, so lookups here
  // match the decoder's.
  for (unsigned i = 0; i < OldCrunchTable::kSize; ++i) {
    if (table->Used[i]) slots[{table->Prefix[i], table->Last[i]}] = static_cast<int>(i);
  }
  std::vector<int> codes;
  // Encoding starts from the single-byte entry of the first byte, so data must not be empty.
  int w = slots.at({OldCrunchTable::kNoPrefix, data[0]});
  for (std::size_t i = 1; i < data.size(); ++i) {
    const auto it = slots.find({w, data[i]});
    if (it != slots.end()) {
      w = it->second;
      continue;
    }
    codes.push_back(w);
    // A new string gets its slot from the table's own hashing; a negative result adds nothing, so
    // the encoder and the decoder's table stay in step once it is full.
    const int slot = table->Add(static_cast<std::uint16_t>(w), data[i]);
    if (slot >= 0) slots[{w, data[i]}] = slot;
    w = slots.at({OldCrunchTable::kNoPrefix, data[i]});
  }
  codes.push_back(w);
  Bytes out;
  // Codes are 12 bits, two per three bytes: 0xABC and 0x123 become 0xAB, 0xC1, 0x23; an odd last
  // code takes two bytes with a zero low nibble.
  for (std::size_t i = 0; i < codes.size(); i += 2) {
    const auto a = static_cast<unsigned>(codes[i]);
    const unsigned b = i + 1 < codes.size() ? static_cast<unsigned>(codes[i + 1]) : 0;
    out.push_back(static_cast<std::uint8_t>(a >> 4));
    out.push_back(static_cast<std::uint8_t>((a & 15) << 4 | b >> 8));
    if (i + 1 < codes.size()) out.push_back(static_cast<std::uint8_t>(b));
  }
  return out;
}

// Run-length packing as ARC does it before crunching: runs of 3 or more, and the escape.
Bytes Rle90(const Bytes& data) {
  Bytes out;
  for (std::size_t i = 0; i < data.size();) {
    std::size_t n = 1;
    while (i + n < data.size() && data[i + n] == data[i] && n < 255) ++n;
    out.push_back(data[i]);
    // A literal 0x90 is followed by 0 so it is not read as a run marker.
    if (data[i] == 0x90) out.push_back(0);
    // A run of three or more becomes the byte, 0x90 and the total count: "aaaaab" gives 'a', 0x90,
    // 5, 'b'; shorter runs are written one byte at a time.
    if (n >= 3) {
      out.push_back(0x90);
      out.push_back(static_cast<std::uint8_t>(n));
      i += n;
    } else {
      ++i;
    }
  }
  return out;
}

// Builds a one-member archive named T.BIN around packed bytes, with the CRC-16 and size of the
// original and the 0x1A 0 end marker; its 29-byte header has the layout ReadArc reads.
Bytes ArcArchive(unsigned method, const Bytes& packed, const Bytes& original) {
  Bytes a{0x1A, static_cast<std::uint8_t>(method), 'T', '.', 'B', 'I', 'N'};
  // Zeros pad the name field up to offset 15, where the packed size goes.
  a.resize(15, 0);
  auto le = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) a.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  le(static_cast<std::uint32_t>(packed.size()), 4);
  le(0x5A2E, 2);
  le(0x6B20, 2);
  le(Crc16(original), 2);
  le(static_cast<std::uint32_t>(original.size()), 4);
  for (const std::uint8_t b : packed) a.push_back(b);
  a.push_back(0x1A);
  a.push_back(0);
  return a;
}

TEST(ArcMethods, FirstCrunchAgreesWithNomarch) {
  Bytes data = SampleText(120000, 14);  // fills the table
  // 0x90 is removed from the text so escapes appear only where the loop below puts them.
  std::replace(data.begin(), data.end(), std::uint8_t{0x90}, std::uint8_t{0x91});
  // Escape bytes alone and next to runs (nomarch repeats another byte after an escaped 0x90
  // than arc does, so runs of 0x90 itself stay out of this comparison).
  for (int i = 0; i < 50; ++i) {
    data.push_back(0x90);
    data.insert(data.end(), 5 + i, static_cast<std::uint8_t>('A' + i % 26));
  }
  struct Case {
    unsigned method;
    Bytes packed;
  };
  // Method 5 crunches the data directly, method 6 crunches it after Rle90.
  for (const Case& c : {Case{5, OldCrunch(data)}, Case{6, OldCrunch(Rle90(data))}}) {
    SCOPED_TRACE(c.method);
    if (HaveTool("nomarch")) {
      ScratchDir dir("oldcrunch");
      WriteBytes(dir / "a.arc", ArcArchive(c.method, c.packed, data));
      ASSERT_TRUE(dir.Run("nomarch -p a.arc > out"));
      EXPECT_TRUE(ReadFileBytes(dir / "out") == data) << "nomarch reads the stream otherwise";
    }
    const auto ctx =
        DecodeStream(DecodeArc, c.packed, static_cast<std::int64_t>(data.size()), c.method, 5);
    EXPECT_TRUE(ctx.errors.empty());
    EXPECT_TRUE(ctx.output == data);
  }
  // Damaged: a first code that names no string, and a stream cut short.
  EXPECT_EQ(DecodeStream(DecodeArc, Bytes{0x00, 0x10, 0x00}, 2, 5).errors,
            std::vector<int>{kMsgBadBlock});
  const Bytes packed = OldCrunch(data);
  // Only the first 1000 packed bytes: decoding must end with kMsgDataEndEarly.
  const Bytes cut(packed.begin(), packed.begin() + 1000);
  EXPECT_EQ(DecodeStream(DecodeArc, cut, static_cast<std::int64_t>(data.size()), 5).errors,
            std::vector<int>{kMsgDataEndEarly});
}

TEST(ArcMethods, FixtureArchives) {
  const std::string kinds = std::string(NQ_FIXTURES_DIR) + "/kinds/";
  const Bytes arc = ReadFileBytes(kinds + "ARC601.ARC");
  // An empty read means the fixture file is absent, and the test is skipped.
  if (arc.empty()) GTEST_SKIP() << "fixtures absent";
  const auto members = ReadArc(arc);
  ASSERT_EQ(members.size(), 3u);
  for (const ArcMember& m : members) {
    SCOPED_TRACE(m.name);
    const auto ctx = DecodeMember(m);
    EXPECT_TRUE(ctx.errors.empty());
    // Size and CRC-16 are checked against the header, the only record of the contents.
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
  // Each case gives method, packed bytes, declared size, exact expected output and one error code,
  // 0 for none; 'a', 0x90, 200 expands to 200 bytes, but only the declared 100 are written.
  const std::vector<Case> cases = {
      {"packed run", 3, {'a', 0x90, 5, 'b'}, 6, "aaaaab", 0},
      {"packed literal escape, then a run of it", 3, {0x90, 0, 0x90, 3}, 3, "\x90\x90\x90", 0},
      {"packed run with nothing before it", 3, {0x90, 4, 'a'}, 5, "", kMsgBadBlock},
      {"packed, longer than declared",
       3,
       {'a', 0x90, 200},
       100,
       std::string(100, 'a'),
       kMsgDataTooLong},
      {"stored, shorter than declared", 2, {'a', 'b'}, 3, "ab", kMsgDataEndEarly},
      {"squeezed, too many nodes", 4, {0x01, 0x02, 0, 0}, 1, "", kMsgBadBlock},
      {"squeezed, child beyond the nodes", 4, {1, 0, 0xFE, 0xFF, 5, 0, 0}, 1, "", kMsgBadBlock},
      {"squeezed, leaf beyond the end code",
       4,
       {1, 0, 0x00, 0xFE, 0xFE, 0xFF, 0},
       1,
       "",
       kMsgBadBlock},
      // One node: bit 0 -> 'A' (leaf -66), bit 1 -> end (leaf -257).
      {"squeezed, two codes and the end", 4, {1, 0, 0xBE, 0xFF, 0xFF, 0xFE, 0x04}, 2, "AA", 0},
      {"squeezed, cut before the end code",
       4,
       {1, 0, 0xBE, 0xFF, 0xFF, 0xFE, 0x00},
       20,
       std::string(8, 'A'),
       kMsgDataCutShort},
      {"squeezed, cut in the tree", 4, {1, 0, 0xBE}, 1, "", kMsgDataCutShort},
      {"crunched, width byte 16", 8, {16, 0x41, 0}, 1, "", kMsgBadBlock},
      {"crunched, no width byte", 8, {}, 1, "", kMsgDataCutShort},
      {"the fast-hash crunch is not decoded", 7, {1, 2, 3}, 3, "", kMsgUnsupportedMethod},
      {"method 10", 10, {1, 2, 3}, 3, "", kMsgUnsupportedMethod},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ctx = DecodeStream(DecodeArc, c.data, c.unpacked, c.method);
    EXPECT_EQ(std::string(ctx.output.begin(), ctx.output.end()), c.output);
    // An error of 0 means the error list must be empty.
    EXPECT_EQ(ctx.errors, c.error ? std::vector<int>{c.error} : std::vector<int>{});
  }
}

TEST(ArcMethods, CutMembersFailWithoutReadingBeyond) {
  if (!HaveTool("arc")) GTEST_SKIP() << "arc is not installed";
  const auto files = SampleFiles();
  ScratchDir dir("arccut");
  WriteBytes(dir / "GEO.BIN", files.at("GEO.BIN"));
  WriteBytes(dir / "TEXT.TXT", files.at("TEXT.TXT"));
  // One archive made with a and one with aq, so members of several methods get cut.
  ASSERT_TRUE(dir.Run("arc a a.arc GEO.BIN TEXT.TXT && arc aq q.arc TEXT.TXT"));
  auto members = ReadArc(ReadFileBytes(dir / "a.arc"));
  for (const ArcMember& m : ReadArc(ReadFileBytes(dir / "q.arc"))) members.push_back(m);
  for (ArcMember m : members) {
    SCOPED_TRACE(m.method);
    // Keeping half of the packed bytes cuts each member inside its data.
    m.data.resize(m.data.size() / 2);
    const auto ctx = DecodeMember(m);
    // Exactly one error, an early or cut-short end, with the run's DataError flag set and the
    // output short of the unpacked size.
    ASSERT_EQ(ctx.errors.size(), 1u);
    EXPECT_TRUE(ctx.errors[0] == kMsgDataEndEarly || ctx.errors[0] == kMsgDataCutShort);
    EXPECT_TRUE(ctx.Run().DataError);
    EXPECT_LT(ctx.output.size(), m.unpacked);
  }
}

}  // namespace
}  // namespace nq::codecs
