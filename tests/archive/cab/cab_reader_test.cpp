// The cabinet reader over cabinets made by gcab and written here (LZX and Quantum folders of
// several files, reserve fields, checksums, attributes, sets over two files, self-extractors),
// each checked against cabextract where it is installed, and over damaged and cut cabinets.
#include "archive/cab/cab_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/cab/cab_records.h"
#include "archive/cab/cab_writer.h"
#include "archive/kind_reader_support.h"
#include "codecs/lzx/lzx_test_encoder.h"
#include "codecs/quantum/quantum_test_encoder.h"
#include "codecs/streamio/stream_test_support.h"

namespace nq::archive {
namespace {

using Bytes = std::vector<std::uint8_t>;
using codecs::testing::HaveTool;
using codecs::testing::ReadFileBytes;
using codecs::testing::ScratchDir;
using codecs::testing::WriteBytes;
using testing::CabFileSpec;
using testing::CabFolderSpec;
using testing::CabSpec;
using testing::ReadAll;
using testing::WriteCab;

// Opens a reader over the bytes held in memory, with the host and starting offset the test gives,
// and drains every entry through ReadAll. An offset other than 0 lets a test start at a cabinet
// placed after a stub.
testing::ReadArchive ReadCab(const Bytes& cab, KindHost host = {}, std::int64_t offset = 0) {
  auto reader = OpenCabReader(std::make_unique<MemoryByteSource>(cab), std::move(host), offset);
  return ReadAll(*reader);
}

// Copies n bytes starting at from. Callers keep from + n within b, since nothing here checks the
// range.
Bytes Slice(const Bytes& b, std::size_t from, std::size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
               b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

// What cabextract extracts of one file, or nothing when it fails.
Bytes PeerFile(const ScratchDir& dir, const std::string& cab, const std::string& name) {
  // Removes the old peer.out first so that output from an earlier call is never read again. The
  // name sits in single quotes because some names hold a space, such as "dir/hidden system.txt".
  // The result is empty both when cabextract fails and when the file is empty, so callers can't
  // tell those two cases apart.
  if (!dir.Run("rm -f peer.out && cabextract -q -p -F '" + name + "' " + cab + " > peer.out"))
    return {};
  return ReadFileBytes(dir / "peer.out");
}

// Files of the given sizes laid end to end in folder 0.
std::vector<CabFileSpec> FilesOver(const std::vector<std::size_t>& sizes) {
  std::vector<CabFileSpec> files;
  std::uint32_t at = 0;
  // Offsets run on from one file to the next. kSizes {70000, 0, 1, 45000, 54999} gives the offsets
  // 0, 70000, 70000, 70001 and 115001.
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    files.push_back(
        {"file" + std::to_string(i) + ".bin", 0, at, static_cast<std::uint32_t>(sizes[i])});
    at += static_cast<std::uint32_t>(sizes[i]);
  }
  return files;
}

Bytes FolderData() {
  // The folder is 150000 bytes of sample text followed by 20000 bytes of noise, 170000 bytes in
  // all.
  Bytes d = codecs::testing::SampleText(150000, 21);
  const Bytes noise = codecs::testing::Noise(20000, 22);
  d.insert(d.end(), noise.begin(), noise.end());
  return d;
}

// Holds a zero-length file and a one-byte file, so file boundaries fall inside blocks. For
// example, file0 ends at 70000, inside the third 32 KB block (65536..98304). The sum is 70000 + 0
// + 1 + 45000 + 54999 = 170000.
const std::vector<std::size_t> kSizes = {70000, 0, 1, 45000, 54999};  // sums to FolderData()

void ExpectFilesOf(const testing::ReadArchive& read, const Bytes& data,
                   const std::vector<std::size_t>& sizes) {
  ASSERT_EQ(read.Entries.size(), sizes.size());
  EXPECT_EQ(read.FirstFailure(), KindFailure::None) << read.End.Message;
  // Each entry must equal the next slice of data, at the running sum of the sizes before it.
  std::size_t at = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE(read.Entries[i].Entry.Name);
    EXPECT_EQ(read.Entries[i].Entry.Size, static_cast<std::int64_t>(sizes[i]));
    EXPECT_TRUE(read.Entries[i].Data == Slice(data, at, sizes[i]));
    at += sizes[i];
  }
}

TEST(CabReader, GcabCabinetsMatchTheirFilesAndCabextract) {
  if (!HaveTool("gcab")) GTEST_SKIP() << "gcab is not installed";
  ScratchDir dir("cabgcab");
  std::filesystem::create_directories(dir.Path() / "sub");
  const std::map<std::string, Bytes> files = {{"a.txt", codecs::testing::SampleText(200000, 3)},
                                              {"empty", {}},
                                              {"sub/b.bin", codecs::testing::Noise(70000, 4)},
                                              {"c.txt", {'h', 'i'}}};
  for (const auto& [name, bytes] : files) WriteBytes(dir / name, bytes);
  // With -c gcab stores the files, and with -cz it uses MSZIP, matching the Method checked below.
  for (const char* option : {"-c", "-cz"}) {
    SCOPED_TRACE(option);
    ASSERT_TRUE(dir.Run(std::string("gcab ") + option + " x.cab a.txt empty sub/b.bin c.txt"));
    const auto read = ReadCab(ReadFileBytes(dir / "x.cab"));
    ASSERT_EQ(read.Entries.size(), files.size());
    EXPECT_EQ(read.FirstFailure(), KindFailure::None);
    for (const auto& e : read.Entries) {
      SCOPED_TRACE(e.Entry.Name);
      ASSERT_TRUE(files.count(e.Entry.Name));
      EXPECT_TRUE(e.Data == files.at(e.Entry.Name));
      EXPECT_EQ(e.Entry.Method, std::string(option) == "-cz" ? "MSZIP" : "None");
      EXPECT_TRUE(e.Entry.HasDosTime);
      // Empty files are left out because PeerFile's empty result would also match a failed
      // cabextract run.
      if (HaveTool("cabextract") && !e.Data.empty()) {
        EXPECT_TRUE(PeerFile(dir, "x.cab", e.Entry.Name) == e.Data);
      }
    }
  }
}

TEST(CabReader, SharedFixtureMatchesCabextract) {
  const Bytes cab = ReadFileBytes(std::string(NQ_FIXTURES_DIR) + "/kinds/GCAB16.CAB");
  // An empty read is taken to mean the fixture file is not present.
  if (cab.empty()) GTEST_SKIP() << "fixtures absent";
  const auto read = ReadCab(cab);
  ASSERT_FALSE(read.Entries.empty());
  EXPECT_EQ(read.FirstFailure(), KindFailure::None);
  if (!HaveTool("cabextract")) GTEST_SKIP() << "cabextract is not installed";
  ScratchDir dir("cabfixture");
  WriteBytes(dir / "f.cab", cab);
  for (const auto& e : read.Entries) {
    SCOPED_TRACE(e.Entry.Name);
    if (!e.Data.empty()) {
      EXPECT_TRUE(PeerFile(dir, "f.cab", e.Entry.Name) == e.Data);
    }
  }
}

TEST(CabReader, LzxAndQuantumFoldersOfSeveralFiles) {
  using namespace codecs::testing;
  const Bytes data = FolderData();
  struct Case {
    std::string name;
    std::uint16_t type;
    std::vector<Bytes> frames;
  };
  std::vector<Case> cases;
  for (const auto& [bits, e8] :
       std::vector<std::pair<unsigned, std::int32_t>>{{15, 0}, {17, 0}, {21, 12000000}}) {
    const LzxStream s = EncodeLzx(data, bits, {{1, 40000}, {3, 3000}, {2, 1u << 20}}, e8);
    std::vector<Bytes> frames;
    // Cuts the packed stream into frames at frameEnds. from starts at 0 and then takes each
    // previous end, so ends {a, b} give [0, a) and [a, b).
    for (std::size_t i = 0, from = 0; i < s.frameEnds.size(); from = s.frameEnds[i++])
      frames.push_back(Slice(s.packed, from, s.frameEnds[i] - from));
    cases.push_back(
        {"LZX " + std::to_string(bits), static_cast<std::uint16_t>(3 | bits << 8), frames});
  }
  for (const unsigned bits : {10u, 16u, 21u}) {
    // For Quantum, method 2 sits in the low nibble, 4 in bits 4..7 and the window bits from bit 8
    // up.
    cases.push_back({"Quantum " + std::to_string(bits),
                     static_cast<std::uint16_t>(2 | 4 << 4 | bits << 8),
                     QuantumEncoder(bits).Encode(data)});
  }
  ScratchDir dir("cabcodings");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CabSpec spec;
    // FrameBlocks gives each frame up to 32768 output bytes. 170000 bytes make five full frames
    // and a last one of 6160.
    spec.Folders = {{c.type, testing::FrameBlocks(c.frames, data.size())}};
    spec.Files = FilesOver(kSizes);
    const Bytes cab = WriteCab(spec);
    ExpectFilesOf(ReadCab(cab), data, kSizes);
    WriteBytes(dir / "x.cab", cab);
    if (HaveTool("cabextract")) {
      // file4.bin is the last file, so it begins at 170000 - 54999 = 115001.
      EXPECT_TRUE(PeerFile(dir, "x.cab", "file4.bin") ==
                  Slice(data, data.size() - kSizes[4], kSizes[4]));
    }
    // 7-Zip also reads these LZX folders (it reports the Quantum test streams' last frame
    // as a data error, where cabextract takes them).
    if (HaveTool("7zz") && (c.type & 0x0F) == 3) {
      ASSERT_TRUE(dir.Run("rm -rf out && 7zz x -oout x.cab"));
      // file3.bin starts after 70000 + 0 + 1 bytes, at 70001.
      EXPECT_TRUE(ReadFileBytes(dir / "out/file3.bin") == Slice(data, 70001, kSizes[3]));
    }
    // Only some files read, the others skipped or listed after: each still comes out right.
    auto reader = OpenCabReader(std::make_unique<MemoryByteSource>(cab), {});
    KindEntry e;
    std::vector<int> order;
    for (int i = 0; reader->NextEntry(e); ++i) {
      if (i == 1 || i == 2) continue;
      testing::VectorSink sink;
      ASSERT_TRUE(reader->ReadData(sink, "").Ok()) << i;
      std::size_t at = 0;
      // The expected start of entry i is the sum of the sizes before it.
      for (int k = 0; k < i; ++k) at += kSizes[static_cast<std::size_t>(k)];
      EXPECT_TRUE(sink.bytes == Slice(data, at, kSizes[static_cast<std::size_t>(i)])) << i;
    }
  }
}

TEST(CabReader, ReserveFieldsChecksumsAndAttributes) {
  const Bytes data = FolderData();
  CabSpec spec;
  // Sets a reserve size for each of the three record kinds, so every header, folder and data
  // record carries extra bytes that the reader must skip.
  spec.HeaderReserve = 6;
  spec.FolderReserve = 3;
  spec.DataReserve = 5;
  spec.Folders = {{0, testing::StoredBlocks(Slice(data, 0, 100000))},
                  {0, testing::StoredBlocks(Slice(data, 100000, 70000), 10000)}};
  // Attributes: 0x01 read-only, 0x06 hidden and system, 0x60 and 0xA0 each add a high bit to 0x20.
  spec.Files = {{"readonly.txt", 0, 0, 50000, 0x5A2E, 0x6B20, 0x01},
                {"dir\\hidden system.txt", 0, 50000, 50000, 0x5A2E, 0x6B20, 0x06},
                {"run.exe", 1, 0, 30000, 0x5A2E, 0x6B20, 0x60},
                {"caf\xC3\xA9.txt", 1, 30000, 40000, 0x5A2E, 0x6B20, 0xA0}};
  const Bytes cab = WriteCab(spec);
  const auto read = ReadCab(cab);
  ASSERT_EQ(read.Entries.size(), 4u);
  EXPECT_EQ(read.FirstFailure(), KindFailure::None);
  EXPECT_EQ(read.Entries[0].Entry.DosAttributes, 0x01u);
  // A backslash in the stored name comes back as a forward slash.
  EXPECT_EQ(read.Entries[1].Entry.Name, "dir/hidden system.txt");
  EXPECT_EQ(read.Entries[1].Entry.DosAttributes, 0x06u);
  EXPECT_TRUE(read.Entries[2].Entry.HasUnixMode);
  // From 0x60 the reader reports executable mode 0100755 and keeps only 0x20 as the DOS
  // attributes.
  EXPECT_EQ(read.Entries[2].Entry.UnixMode, 0100755u);
  EXPECT_EQ(read.Entries[2].Entry.DosAttributes, 0x20u);
  EXPECT_EQ(read.Entries[3].Entry.Name, "caf\xC3\xA9.txt");
  // The date fills the high half and the time the low half: 0x5A2E << 16 | 0x6B20.
  EXPECT_EQ(read.Entries[3].Entry.DosDateTime, 0x5A2E6B20u);
  // File 3 is at offset 30000 in folder 1, and folder 1 holds data from 100000, so its bytes start
  // at 130000.
  EXPECT_TRUE(read.Entries[3].Data == Slice(data, 130000, 40000));
  if (HaveTool("cabextract")) {
    ScratchDir dir("cabreserve");
    WriteBytes(dir / "r.cab", cab);
    // cabextract's test mode checks every block checksum, and those checksums cover records that
    // carry reserve bytes.
    EXPECT_TRUE(dir.Run("cabextract -q -t r.cab"));
    EXPECT_TRUE(PeerFile(dir, "r.cab", "dir/hidden system.txt") == read.Entries[1].Data);
  }
}

// Two cabinets: the stored folder's block at the first one's end is cut in two, a file runs on
// into the second cabinet, and another begins there in the same folder.
struct CabSet {
  // first and second are the two cabinets, and data is the folder output they carry between them.
  Bytes first, second, data;
};

CabSet TwoCabinets(bool lzx = false) {
  CabSet set;
  set.data = FolderData();
  // a = 40000, b = 60000 and c = 70000. b.bin spans 40000..100000, so it crosses the cut, and
  // c.bin begins in the second cabinet.
  const std::size_t a = 40000, b = 60000, c = set.data.size() - a - b;
  std::vector<testing::CabDataBlock> blocks = testing::StoredBlocks(set.data);
  std::uint16_t type = 0;
  if (lzx) {
    using namespace codecs::testing;
    const LzxStream s = EncodeLzx(set.data, 16, {{2, 1u << 20}});
    std::vector<Bytes> frames;
    for (std::size_t i = 0, from = 0; i < s.frameEnds.size(); from = s.frameEnds[i++])
      frames.push_back(Slice(s.packed, from, s.frameEnds[i] - from));
    blocks = testing::FrameBlocks(frames, set.data.size());
    // LZX with a 16-bit window, using the same type-word layout as above.
    type = 3 | 16 << 8;
  }
  CabSpec one, two;
  one.Next = "second.cab";
  two.Prev = "first.cab";
  two.Index = 1;
  // The third block (output 65536..98304) is cut in two at the first cabinet's end.
  std::vector<testing::CabDataBlock> firstPart(blocks.begin(), blocks.begin() + 2);
  std::vector<testing::CabDataBlock> secondPart(blocks.begin() + 3, blocks.end());
  const auto& cut = blocks[2];
  const std::size_t inFirst = cut.Payload.size() / 3;
  // The first part is written with uncompressed size 0, which marks a block that goes on in the
  // next cabinet. For a stored 32768-byte block, the first part holds 10922 bytes.
  firstPart.push_back({Slice(cut.Payload, 0, inFirst), 0});
  secondPart.insert(secondPart.begin(),
                    {Slice(cut.Payload, inFirst, cut.Payload.size() - inFirst), cut.Uncompressed});
  one.Folders = {{type, firstPart}};
  two.Folders = {{type, secondPart}};
  one.Files = {
      {"a.bin", 0, 0, static_cast<std::uint32_t>(a)},
      {"b.bin", kCabContinuedToNext, static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)}};
  // The second cabinet lists b.bin again, with the same offset and size, under the
  // continued-from-previous index.
  two.Files = {{"b.bin", kCabContinuedFromPrev, static_cast<std::uint32_t>(a),
                static_cast<std::uint32_t>(b)},
               {"c.bin", 0, static_cast<std::uint32_t>(a + b), static_cast<std::uint32_t>(c)}};
  set.first = WriteCab(one);
  set.second = WriteCab(two);
  return set;
}

TEST(CabReader, SetsOfCabinetsFollowTheirLinks) {
  for (const bool lzx : {false, true}) {
    SCOPED_TRACE(lzx ? "LZX" : "stored");
    const CabSet set = TwoCabinets(lzx);
    std::vector<std::string> asked;
    KindHost host;
    // Records each request so the test can check that exactly one volume was asked for, by the
    // Next link's name and index 1.
    host.OpenVolume = [&](const std::string& name, int index) -> std::unique_ptr<ByteSource> {
      asked.push_back(name + "#" + std::to_string(index));
      return std::make_unique<MemoryByteSource>(set.second);
    };
    const auto read = ReadCab(set.first, host);
    ASSERT_EQ(read.Entries.size(), 3u);
    EXPECT_EQ(read.FirstFailure(), KindFailure::None) << read.End.Message;
    EXPECT_EQ(asked, std::vector<std::string>{"second.cab#1"});
    EXPECT_TRUE(read.Entries[0].Data == Slice(set.data, 0, 40000));
    EXPECT_TRUE(read.Entries[1].Data == Slice(set.data, 40000, 60000));
    EXPECT_TRUE(read.Entries[2].Data == Slice(set.data, 100000, set.data.size() - 100000));
    if (HaveTool("cabextract")) {
      ScratchDir dir("cabset");
      WriteBytes(dir / "first.cab", set.first);
      WriteBytes(dir / "second.cab", set.second);
      EXPECT_TRUE(PeerFile(dir, "first.cab", "b.bin") == read.Entries[1].Data);
    }
    if (HaveTool("7zz")) {
      // cabextract leaves out a file that begins in a continued folder; 7-Zip reads it.
      ScratchDir dir("cabset7");
      WriteBytes(dir / "first.cab", set.first);
      WriteBytes(dir / "second.cab", set.second);
      ASSERT_TRUE(dir.Run("7zz x -oout first.cab"));
      EXPECT_TRUE(ReadFileBytes(dir / "out/b.bin") == read.Entries[1].Data);
      EXPECT_TRUE(ReadFileBytes(dir / "out/c.bin") == read.Entries[2].Data);
    }
    // Without the second cabinet: the first file still reads, the rest name what is missing.
    const auto alone = ReadCab(set.first);
    ASSERT_GE(alone.Entries.size(), 1u);
    EXPECT_TRUE(alone.Entries[0].Result.Ok());
    EXPECT_EQ(alone.FirstFailure(), KindFailure::MissingVolume);
  }
}

TEST(CabReader, ABlockCutAtACabinetEndIsCheckedInBothParts) {
  for (const bool lzx : {false, true}) {
    SCOPED_TRACE(lzx ? "LZX" : "stored");
    CabSet set = TwoCabinets(lzx);
    MemoryByteSource second(set.second);
    Cabinet parsed;
    std::string why;
    ASSERT_EQ(ParseCabinet(second, 0, parsed, why), CabParse::Ok);
    // Flips one bit in the second payload byte of the second cabinet's first data block. The block
    // header before it is 8 bytes (checksum, then two sizes) and there are no reserve bytes. That
    // block is the second part of the cut block.
    set.second[static_cast<std::size_t>(parsed.Folders[0].FirstBlock) + 8 + 1] ^= 0x40;
    KindHost host;
    host.OpenVolume = [&](const std::string&, int) -> std::unique_ptr<ByteSource> {
      return std::make_unique<MemoryByteSource>(set.second);
    };
    const auto read = ReadCab(set.first, host);
    ASSERT_EQ(read.Entries.size(), 3u);
    // a.bin ends at 40000, before the cut block, so it is unaffected.
    EXPECT_TRUE(read.Entries[0].Result.Ok());
    EXPECT_EQ(read.Entries[1].Result.Failure, KindFailure::BadChecksum);
    // c.bin starts at 100000, past the cut block, yet the test expects it to fail as well, because
    // the folder's output passes through the damaged part first.
    EXPECT_EQ(read.Entries[2].Result.Failure, KindFailure::BadChecksum);
  }
}

TEST(CabReader, SelfExtractorStubIsSkipped) {
  CabSpec spec;
  const Bytes data = FolderData();
  spec.Folders = {{0, testing::StoredBlocks(data)}};
  spec.Files = {{"inside.bin", 0, 0, static_cast<std::uint32_t>(data.size())}};
  // A 70000-byte stub that starts with "MZ".
  Bytes exe(70000, 0);
  exe[0] = 'M';
  exe[1] = 'Z';
  const char* decoy = "MSCF but no cabinet";
  // Copies the 19 characters of the decoy into the stub at offset 500.
  std::copy(decoy, decoy + 19, exe.begin() + 500);
  // A plausible header whose file records name a folder it does not have.
  CabSpec bad;
  bad.Folders = {{0, testing::StoredBlocks({1, 2, 3})}};
  // The file names folder 5 of a cabinet that has only one folder.
  bad.Files = {{"x", 5, 0, 3}};
  const Bytes badCab = WriteCab(bad);
  std::copy(badCab.begin(), badCab.end(), exe.begin() + 2000);
  const Bytes cab = WriteCab(spec);
  exe.insert(exe.end(), cab.begin(), cab.end());
  // From offset 0 the reader must pass over both the decoy and the bad cabinet to reach the real
  // one at 70000. Offset 70000 starts at the real cabinet directly.
  for (const std::int64_t offset : {std::int64_t{0}, std::int64_t{70000}}) {
    const auto read = ReadCab(exe, {}, offset);
    ASSERT_EQ(read.Entries.size(), 1u);
    EXPECT_TRUE(read.Entries[0].Data == data);
  }
}

TEST(CabReader, DamageIsNamed) {
  using namespace codecs::testing;
  const Bytes data = FolderData();
  const LzxStream s = EncodeLzx(data, 16, {{1, 1u << 20}});
  std::vector<Bytes> frames;
  for (std::size_t i = 0, from = 0; i < s.frameEnds.size(); from = s.frameEnds[i++])
    frames.push_back(Slice(s.packed, from, s.frameEnds[i] - from));
  CabSpec spec;
  spec.Folders = {{3 | 16 << 8, testing::FrameBlocks(frames, data.size())}};
  spec.Files = FilesOver(kSizes);
  const Bytes good = WriteCab(spec);
  ASSERT_EQ(ReadCab(good).FirstFailure(), KindFailure::None);

  Bytes badSum = good;
  // Flips a bit 100 bytes before the end. Files 0..3 are expected to read, while file 4, at the
  // folder's end, reports the bad checksum.
  badSum[badSum.size() - 100] ^= 0x10;  // in the last block, covered by its checksum
  const auto read = ReadCab(badSum);
  EXPECT_TRUE(read.Entries[0].Result.Ok());
  EXPECT_EQ(read.Entries[4].Result.Failure, KindFailure::BadChecksum);

  CabSpec unknown = spec;
  // Method 0x0F is not one the reader knows.
  unknown.Folders[0].Type = 0x0F;
  EXPECT_EQ(ReadCab(WriteCab(unknown)).FirstFailure(), KindFailure::UnsupportedMethod);
  CabSpec wide = spec;
  // The test expects a 22-bit LZX window to be refused, where 21 bits was read above.
  wide.Folders[0].Type = 3 | 22 << 8;
  EXPECT_EQ(ReadCab(WriteCab(wide)).FirstFailure(), KindFailure::UnsupportedMethod);

  CabSpec beyond = spec;
  // The last file now ends one byte past the folder's output. The test requires only that some
  // failure be reported.
  beyond.Files.back().Size += 1;
  EXPECT_NE(ReadCab(WriteCab(beyond)).Entries.back().Result.Failure, KindFailure::None);

  CabSpec noMark;
  // One MSZIP block of 4 payload bytes claiming 10 output bytes. MSZIP blocks begin with "CK",
  // which "XY" does not match.
  noMark.Folders = {{1, {{{'X', 'Y', 3, 0}, 10}}}};
  noMark.Files = {{"x", 0, 0, 10}};
  EXPECT_EQ(ReadCab(WriteCab(noMark)).FirstFailure(), KindFailure::Damaged);

  CabSpec badFolder = spec;
  // Folder 7 does not exist in this cabinet.
  badFolder.Files[1].Folder = 7;
  EXPECT_EQ(ReadCab(WriteCab(badFolder)).FirstFailure(), KindFailure::Damaged);

  if (HaveTool("cabextract")) {
    ScratchDir dir("cabdamage");
    WriteBytes(dir / "bad.cab", badSum);
    EXPECT_FALSE(dir.Run("cabextract -q -t bad.cab")) << "cabextract takes the damaged block";
  }
}

TEST(CabReader, EveryCutEndsClearly) {
  const CabSet set = TwoCabinets();
  CabSpec spec;
  const Bytes data = FolderData();
  // 40000 bytes in 7000-byte blocks (five full blocks and one of 5000), with 2 reserve bytes in
  // each data record.
  spec.Folders = {{0, testing::StoredBlocks(Slice(data, 0, 40000), 7000)}};
  spec.Files = {{"a", 0, 0, 20000}, {"b", 0, 20000, 20000}};
  spec.DataReserve = 2;
  const Bytes good = WriteCab(spec);
  // Each prefix of the cabinet, taken every 97 bytes from 1 byte on, must end with a failure and
  // not a clean read.
  for (std::size_t cut = 1; cut < good.size(); cut += 97) {
    const auto read = ReadCab(Slice(good, 0, cut));
    EXPECT_NE(read.FirstFailure(), KindFailure::None) << "cut at " << cut;
  }
  // The second cabinet of a set cut short.
  for (std::size_t cut = 10; cut < set.second.size(); cut += 4099) {
    KindHost host;
    host.OpenVolume = [&](const std::string&, int) -> std::unique_ptr<ByteSource> {
      return std::make_unique<MemoryByteSource>(Slice(set.second, 0, cut));
    };
    EXPECT_NE(ReadCab(set.first, host).FirstFailure(), KindFailure::None) << "cut at " << cut;
  }
}

TEST(CabReader, RefusedWritesStopTheEntryOnly) {
  using namespace codecs::testing;
  const Bytes data = FolderData();
  const auto frames = QuantumEncoder(16).Encode(data);
  CabSpec spec;
  spec.Folders = {{2 | 4 << 4 | 16 << 8, testing::FrameBlocks(frames, data.size())}};
  spec.Files = FilesOver(kSizes);
  auto reader = OpenCabReader(std::make_unique<MemoryByteSource>(WriteCab(spec)), {});
  KindEntry e;
  ASSERT_TRUE(reader->NextEntry(e));
  testing::VectorSink refusing;
  // The sink refuses writes after 5000 bytes, so reading file0 (70000 bytes) fails partway
  // through.
  refusing.failAfter = 5000;
  EXPECT_EQ(reader->ReadData(refusing, "").Failure, KindFailure::WriteFailed);
  // Entries 1 and 2 are passed over without reading. The failed write must not disturb the
  // folder's later output.
  ASSERT_TRUE(reader->NextEntry(e));
  ASSERT_TRUE(reader->NextEntry(e));
  ASSERT_TRUE(reader->NextEntry(e));
  testing::VectorSink sink;
  EXPECT_TRUE(reader->ReadData(sink, "").Ok());
  // Entry 3 is file3.bin, which starts at 70001 and is 45000 bytes long.
  EXPECT_TRUE(sink.bytes == Slice(data, 70001, 45000));
  // A reader dropped in the middle of a folder stops its decoder.
  reader.reset();
}

}  // namespace
}  // namespace nq::archive
