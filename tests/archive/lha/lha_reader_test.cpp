// The LHA reader over archives written here (every header level with every method, checked
// by lhasa where installed), the shared fixture, and damaged and cut archives.
#include "archive/lha/lha_reader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "archive/kind_reader_support.h"
#include "archive/lha/lha_writer.h"
#include "codecs/lzh/lha_old_encoders.h"
#include "codecs/lzh/lha_test_encoder.h"
#include "codecs/streamio/stream_test_support.h"

namespace nq::archive {
namespace {

using Bytes = std::vector<std::uint8_t>;
using codecs::testing::HaveTool;
using codecs::testing::ScratchDir;
using codecs::testing::WriteBytes;
using testing::LhaArchiveOf;
using testing::LhaMemberSpec;
using testing::ReadAll;

// Opens the reader over the archive held in memory and reads every entry with its data; the offset
// is handed to OpenLhaReader, and the stub test passes both 0 and the archive's true start.
testing::ReadArchive ReadBytes(const Bytes& archive, std::int64_t offset = 0) {
  auto reader = OpenLhaReader(std::make_unique<MemoryByteSource>(archive), {}, offset);
  return ReadAll(*reader);
}

// Picks the test encoder for each method; the first argument to EncodeLh is 4096, 8192, 32768 or
// 65536, the dictionary sizes of lh4 to lh7. Any other string, including -lh0- and -lz4-, comes
// back unchanged as stored data.
Bytes Pack(const std::string& method, const Bytes& data) {
  using namespace codecs::testing;
  if (method == "-lh4-") return EncodeLh(data, 1u << 12, 14, 4, 900);
  if (method == "-lh5-") return EncodeLh(data, 1u << 13, 14, 4);
  if (method == "-lh6-") return EncodeLh(data, 1u << 15, 16, 5);
  if (method == "-lh7-") return EncodeLh(data, 1u << 16, 17, 5);
  if (method == "-lh1-") return EncodeLh1(data);
  if (method == "-lzs-") return EncodeLzs(data);
  if (method == "-lz5-") return EncodeLz5(data);
  return data;  // -lh0-, -lz4-
}

// 70000 bytes of text then 2000 of noise, 72000 in all: longer than the largest 65536-byte window,
// and ending in a stretch that barely compresses.
Bytes Sample(unsigned seed) {
  Bytes d = codecs::testing::SampleText(70000, seed);
  const Bytes noise = codecs::testing::Noise(2000, seed + 1);
  d.insert(d.end(), noise.begin(), noise.end());
  return d;
}

// 4 levels by 9 methods gives 36 archives, each with one large member under a directory and a
// 3-byte member behind it.
TEST(LhaReader, EveryLevelAndMethodMatchesTheOriginalAndLhasa) {
  const bool lhasa = HaveTool("lha");
  ScratchDir dir("lhareader");
  const Bytes data = Sample(5);
  for (const int level : {0, 1, 2, 3}) {
    for (const char* method :
         {"-lh0-", "-lh1-", "-lh4-", "-lh5-", "-lh6-", "-lh7-", "-lzs-", "-lz5-", "-lz4-"}) {
      SCOPED_TRACE(std::string(method) + " level " + std::to_string(level));
      LhaMemberSpec m;
      m.Level = level;
      m.Method = method;
      // Level 0 has no extension headers, so the directory rides in the name with backslashes;
      // higher levels put it in extension 0x02. Both must come back as "sub/dir/data.txt".
      m.Name = level == 0 ? "sub\\dir\\data.txt" : "data.txt";
      if (level > 0) m.Dir = "sub/dir/";
      m.Original = data;
      m.Packed = Pack(method, data);
      // The copy keeps the level and method, so the short member is packed the same way as the
      // large one.
      LhaMemberSpec small = m;
      small.Name = "tiny";
      small.Dir.clear();
      small.Original = {'a', 'b', 'c'};
      small.Packed = Pack(method, small.Original);
      const Bytes archive = LhaArchiveOf({m, small});
      const auto read = ReadBytes(archive);
      ASSERT_EQ(read.Entries.size(), 2u);
      EXPECT_EQ(read.FirstFailure(), KindFailure::None) << read.Entries[0].Result.Message;
      EXPECT_EQ(read.Entries[0].Entry.Name, "sub/dir/data.txt");
      // The reported method is the three letters between the dashes: "-lh5-" gives "lh5".
      EXPECT_EQ(read.Entries[0].Entry.Method, std::string(method).substr(1, 3));
      EXPECT_EQ(read.Entries[0].Entry.Size, static_cast<std::int64_t>(data.size()));
      EXPECT_TRUE(read.Entries[0].Data == data);
      EXPECT_TRUE(read.Entries[1].Data == small.Original);
      if (lhasa) {
        WriteBytes(dir / "a.lzh", archive);
        // lhasa's p command with q writes the member to standard output, and that output is
        // compared byte for byte with the original.
        ASSERT_TRUE(dir.Run("rm -f out && lha pq a.lzh sub/dir/data.txt > out"));
        EXPECT_TRUE(codecs::testing::ReadFileBytes(dir / "out") == data) << "lhasa disagrees";
      }
    }
  }
}

// Extension bodies are little-endian. 0x50 {0xED, 0x41} is 0x41ED = 040755, a folder; {0xFF, 0xA1}
// is 0120777, a link; {0xA4, 0x81} is 0100644. 0x54 {10 20 30 40} is read as MTime 0x40302010.
TEST(LhaReader, FoldersLinksModesOwnersAndTimes) {
  LhaMemberSpec folder;
  folder.Method = "-lhd-";
  folder.Name = "";
  folder.Dir = "tree/branch/";
  folder.Extra = {{0x50, {0xED, 0x41}}, {0x54, {0x10, 0x20, 0x30, 0x40}}};
  LhaMemberSpec link;
  link.Method = "-lhd-";
  link.Dir = "shortcut|tree/";  // split at the last '/' as Unix archivers store it
  link.Name = "branch";
  link.Extra = {{0x50, {0xFF, 0xA1}}};
  LhaMemberSpec file;
  file.Method = "-lh0-";
  file.Name = "owned.txt";
  file.Time = 1700000000;
  file.Original = {'x', 'y'};
  file.Packed = file.Original;
  // 0x51 holds two 16-bit values, gid 100 then uid 200. 0x52 is the group name, 0x53 the owner,
  // 0x3F the comment and 0x40 the DOS attributes 0x21.
  file.Extra = {
      {0x50, {0xA4, 0x81}},    {0x51, {100, 0, 200, 0}}, {0x52, {'s', 't', 'a', 'f', 'f'}},
      {0x53, {'a', 'n', 'n'}}, {0x3F, {'h', 'i'}},       {0x40, {0x21, 0}}};
  // The copy keeps the level-2 file's data and Time of 1700000000 but drops its extensions. The
  // expected MTime shows that the 0x41 times take the place of the header time.
  LhaMemberSpec windows = file;
  windows.Name = "windows.txt";
  windows.Level = 3;
  // Last write 2020-01-01 00:00:00.5 UTC as a FILETIME, between creation and access times.
  const std::uint64_t ft = 132223104000000000ull + 5000000;
  // Creation, last write and access, 8 bytes each and 24 in all. The 5000000 ticks of 100 ns past
  // the whole second give MNanos 500000000. (132223104000000000 / 10^7) - 11644473600 = 1577836800
  // gives MTime.
  Bytes times;
  for (const std::uint64_t t : {std::uint64_t{0}, ft, std::uint64_t{0}})
    testing::PutLe(times, t, 8);
  windows.Extra = {{0x41, times}};
  const Bytes archive = LhaArchiveOf({folder, link, file, windows});
  if (HaveTool("lha")) {
    ScratchDir dir("lhakinds");
    WriteBytes(dir / "a.lzh", archive);
    EXPECT_TRUE(dir.Run("lha t a.lzh")) << "lhasa refuses the archive";
    // lhasa's listing must show the link's name and target joined by an arrow, so the '|' split
    // agrees with it.
    EXPECT_TRUE(dir.Run("lha v a.lzh | grep -q 'shortcut -> tree/branch'"));
  }
  const auto read = ReadBytes(archive);
  ASSERT_EQ(read.Entries.size(), 4u);
  EXPECT_EQ(read.FirstFailure(), KindFailure::None);
  const KindEntry& f = read.Entries[0].Entry;
  EXPECT_EQ(f.Name, "tree/branch");
  EXPECT_EQ(f.EntryType, KindEntry::Type::Folder);
  EXPECT_EQ(f.UnixMode, 040755u);
  EXPECT_TRUE(f.HasTime);
  EXPECT_EQ(f.MTime, 0x40302010);
  const KindEntry& l = read.Entries[1].Entry;
  EXPECT_EQ(l.Name, "shortcut");
  EXPECT_EQ(l.EntryType, KindEntry::Type::Symlink);
  EXPECT_EQ(l.LinkTarget, "tree/branch");
  const KindEntry& o = read.Entries[2].Entry;
  EXPECT_EQ(o.UnixMode, 0100644u);
  EXPECT_TRUE(o.HasOwner);
  EXPECT_EQ(o.Uid, 200u);
  EXPECT_EQ(o.Gid, 100u);
  EXPECT_EQ(o.GroupName, "staff");
  EXPECT_EQ(o.OwnerName, "ann");
  EXPECT_EQ(o.Comment, "hi");
  EXPECT_EQ(o.DosAttributes, 0x21u);
  EXPECT_EQ(o.MTime, 1700000000);
  const KindEntry& w = read.Entries[3].Entry;
  EXPECT_EQ(w.MTime, 1577836800);
  EXPECT_EQ(w.MNanos, 500000000u);
}

TEST(LhaReader, LevelZeroUnixExtension) {
  LhaMemberSpec m;
  m.Level = 0;
  m.Method = "-lh0-";
  m.Name = "u.txt";
  m.Original = {'h', 'i'};
  m.Packed = m.Original;
  // OS id, version, time, mode, uid, gid: lhasa shows this one as -rw-r----- 1234/567.
  m.Level0Tail = {'U', 0, 0x00, 0x10, 0x5E, 0x5F, 0xA0, 0x81, 0xD2, 0x04, 0x37, 0x02};
  const auto read = ReadBytes(LhaArchiveOf({m}));
  ASSERT_EQ(read.Entries.size(), 1u);
  const KindEntry& e = read.Entries[0].Entry;
  EXPECT_EQ(e.MTime, 1600000000);
  EXPECT_EQ(e.UnixMode, 0100640u);
  EXPECT_EQ(e.Uid, 1234u);
  EXPECT_EQ(e.Gid, 567u);
  if (HaveTool("lha")) {
    ScratchDir dir("lhaunix0");
    WriteBytes(dir / "a.lzh", LhaArchiveOf({m}));
    EXPECT_TRUE(dir.Run("lha v a.lzh | grep -q 'rw-r-----  1234/567'"));
  }
}

TEST(LhaReader, OemNamesBecomeUtf8) {
  LhaMemberSpec m;
  m.Level = 0;
  m.Method = "-lh0-";
  m.Name = "caf\x82.txt";  // é in code page 437
  // The member has no data; only the level-0 name and its DOS-format time field are under test.
  const auto read = ReadBytes(LhaArchiveOf({m}));
  ASSERT_EQ(read.Entries.size(), 1u);
  EXPECT_EQ(read.Entries[0].Entry.Name, "caf\xC3\xA9.txt");
  EXPECT_TRUE(read.Entries[0].Entry.HasDosTime);
}

TEST(LhaReader, SharedFixtureMatchesLhasa) {
  const Bytes lzh = codecs::testing::ReadFileBytes(std::string(NQ_FIXTURES_DIR) + "/kinds/LH5.LZH");
  // Without the fixture the test is skipped; everything after the entry count also needs lhasa.
  if (lzh.empty()) GTEST_SKIP() << "fixtures absent";
  const auto read = ReadBytes(lzh);
  ASSERT_EQ(read.Entries.size(), 3u);
  EXPECT_EQ(read.FirstFailure(), KindFailure::None);
  if (!HaveTool("lha")) GTEST_SKIP() << "lhasa is not installed";
  ScratchDir dir("lhafixture");
  WriteBytes(dir / "a.lzh", lzh);
  for (const auto& e : read.Entries) {
    SCOPED_TRACE(e.Entry.Name);
    // lhasa shows the names of MS-DOS archives in lower case.
    std::string name = e.Entry.Name;
    // Only the name passed to lhasa is lowered; the reader's own names are compared as read.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_TRUE(dir.Run("rm -f out && lha pq a.lzh '" + name + "' > out"));
    EXPECT_TRUE(codecs::testing::ReadFileBytes(dir / "out") == e.Data);
  }
}

TEST(LhaReader, SelfExtractorStubIsSkipped) {
  LhaMemberSpec m;
  m.Method = "-lh5-";
  m.Name = "inside.txt";
  m.Original = Sample(9);
  m.Packed = Pack(m.Method, m.Original);
  Bytes exe(30000, 0x90);
  exe[0] = 'M';
  exe[1] = 'Z';
  exe[100] = '-';  // a false start: no header follows
  exe[101] = 'l';
  // A stub's own text naming a method, with a level byte of 2 but no header that reads.
  const std::string text = "\x40\x00-lh5- is the method of this stub's archive";
  std::copy(text.begin(), text.end(), exe.begin() + 500);
  exe[520] = 2;
  const Bytes archive = LhaArchiveOf({m});
  exe.insert(exe.end(), archive.begin(), archive.end());
  // From 0 the reader must pass over the stub and its false starts, including the "-l" at 100
  // followed only by 0x90 bytes; from 30000 it starts on the header itself. Both must give the one
  // member.
  for (const std::int64_t offset : {std::int64_t{0}, std::int64_t{30000}}) {
    const auto read = ReadBytes(exe, offset);
    ASSERT_EQ(read.Entries.size(), 1u);
    EXPECT_TRUE(read.Entries[0].Data == m.Original);
  }
}

TEST(LhaReader, DamageIsNamed) {
  LhaMemberSpec m;
  m.Level = 1;
  m.Method = "-lh5-";
  m.Name = "a.txt";
  m.Original = Sample(3);
  m.Packed = Pack(m.Method, m.Original);
  const Bytes good = LhaArchiveOf({m});
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
    KindFailure expected;
  };
  // The archive ends with a single 0 byte, so the packed data sits just before it.
  const std::size_t dataAt = good.size() - 1 - m.Packed.size();
  // Level-1 layout: size at 0, byte sum at 1, method at 2 to 6 (so 5 is its digit), then sizes,
  // time, attribute, level, name length at 21, the 5-byte name at 22 to 26, and the data CRC from
  // 27.
  const Case cases[] = {
      {"header checksum", 1, static_cast<std::uint8_t>(good[1] + 1), KindFailure::Damaged},
      {"stored CRC", 22 + 5, static_cast<std::uint8_t>(good[27] ^ 1), KindFailure::BadChecksum},
      {"unknown method", 5, '9', KindFailure::UnsupportedMethod},
      {"data", dataAt + 40, static_cast<std::uint8_t>(good[dataAt + 40] ^ 0x55), KindFailure::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    bad[c.at] = c.value;
    if (c.at == 5 || c.at == 27) {
      // Keep the byte sum right so that only the field itself is wrong.
      bad[1] = static_cast<std::uint8_t>(bad[1] + c.value - good[c.at]);
    }
    const auto read = ReadBytes(bad);
    if (c.expected == KindFailure::None) {
      EXPECT_NE(read.FirstFailure(), KindFailure::None);  // damaged data: any clear failure
    } else {
      EXPECT_EQ(read.FirstFailure(), c.expected);
    }
  }
  // lhasa does not hold the header CRC against the header, and neither does the reader.
  LhaMemberSpec l2 = m;
  l2.Level = 2;
  Bytes offCrc = LhaArchiveOf({l2});
  // In a level-2 header the fixed part is 26 bytes and the 0x00 extension's type byte sits at 26,
  // so byte 27 is the low byte of the header CRC.
  offCrc[27] ^= 1;
  EXPECT_EQ(ReadBytes(offCrc).FirstFailure(), KindFailure::None);
  if (HaveTool("lha")) {
    ScratchDir dir("lhabad");
    WriteBytes(dir / "a.lzh", offCrc);
    EXPECT_TRUE(dir.Run("lha t a.lzh"));
  }
}

TEST(LhaReader, EveryCutEndsClearly) {
  std::vector<LhaMemberSpec> members;
  for (const int level : {0, 1, 2, 3}) {
    LhaMemberSpec m;
    m.Level = level;
    // Level 3 uses -lh0-, so stored data is cut as well as -lh6- data.
    m.Method = level == 3 ? "-lh0-" : "-lh6-";
    m.Name = "f" + std::to_string(level);
    m.Dir = level ? "d/" : "";
    m.Original = codecs::testing::SampleText(3000, static_cast<unsigned>(level));
    m.Packed = Pack(m.Method, m.Original);
    members.push_back(m);
  }
  const Bytes good = LhaArchiveOf(members);
  ASSERT_EQ(ReadBytes(good).FirstFailure(), KindFailure::None);
  // cut stops at size minus 2, so every part loses the end byte and at least one byte before it.
  // Stepping by 7 tries about one position in seven.
  for (std::size_t cut = 1; cut + 1 < good.size(); cut += 7) {
    const Bytes part(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    const auto read = ReadBytes(part);
    EXPECT_NE(read.FirstFailure(), KindFailure::None) << "cut at " << cut;
    // Listing alone sees the cut as well.
    auto lister = OpenLhaReader(std::make_unique<MemoryByteSource>(part), {});
    // With false, ReadAll lists the entries without reading their data, so the cut must show up
    // from the headers and sizes alone.
    EXPECT_NE(ReadAll(*lister, false).End.Failure, KindFailure::None) << "listing cut at " << cut;
  }
}

TEST(LhaReader, RefusedWritesStopTheEntry) {
  LhaMemberSpec m;
  m.Method = "-lh5-";
  m.Name = "a";
  m.Original = Sample(4);
  m.Packed = Pack(m.Method, m.Original);
  auto reader = OpenLhaReader(std::make_unique<MemoryByteSource>(LhaArchiveOf({m, m})), {});
  KindEntry e;
  ASSERT_TRUE(reader->NextEntry(e));
  testing::VectorSink sink;
  // The sink refuses writes once 1000 bytes are in, well inside the 72000-byte member.
  sink.failAfter = 1000;
  EXPECT_EQ(reader->ReadData(sink, "").Failure, KindFailure::WriteFailed);
  // The reader must still find the second header after the first entry's write fails, skipping the
  // rest of that entry's packed data.
  ASSERT_TRUE(reader->NextEntry(e));  // the next entry still reads
  testing::VectorSink all;
  EXPECT_TRUE(reader->ReadData(all, "").Ok());
  EXPECT_TRUE(all.bytes == m.Original);
}

}  // namespace
}  // namespace nq::archive
