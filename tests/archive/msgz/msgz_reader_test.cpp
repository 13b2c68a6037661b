// The InstallShield Z reader over archives written here (no packaged tool writes or reads
// them): folders and files of the table, both DCL literal modes, and damaged and cut archives.
#include "archive/msgz/msgz_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/kind_reader_support.h"
#include "archive/le_read.h"
#include "codecs/dcl/dcl_test_encoder.h"

namespace nq::archive {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One file of the table: the name its record carries and the packed bytes laid into the archive.
struct ZFile {
  std::string Name;
  Bytes Stream;
};
// An empty Name puts the folder's files at the archive's top level, as the path built in
// FoldersAndFilesOfTheTable shows.
struct ZFolder {
  std::string Name;
  std::vector<ZFile> Files;
};

// Writes the low n bytes of v at b[at] in little-endian order, so Put(r, 0, 3, 2) sets r[0] to 3
// and r[1] to 0; b must already hold at + n bytes.
void Put(Bytes& b, std::size_t at, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Lays out a whole archive: a 255-byte header, then every stream back to back in folder-then-file
// order, then one record per folder and one per file in that same order. The file records hold no
// stream offset, so the order of streams and records must agree. The header fields that count or
// locate things are filled last, once all sizes are known.
Bytes ZArchive(const std::vector<ZFolder>& folders) {
  Bytes z(255, 0);
  const std::uint8_t sig[] = {0x13, 0x5D, 0x65, 0x8C, 0x3A, 0x01, 0x02, 0x00};
  std::copy(std::begin(sig), std::end(sig), z.begin());
  std::size_t files = 0;
  for (const auto& f : folders) {
    for (const auto& file : f.Files) {
      z.insert(z.end(), file.Stream.begin(), file.Stream.end());
      ++files;
    }
  }
  // The table starts right after the last stream, and header offset 0x29 is set to point here.
  const std::size_t tableAt = z.size();
  for (const auto& f : folders) {
    Bytes r(4, 0);
    r.insert(r.end(), f.Name.begin(), f.Name.end());
    r.push_back(0);
    Put(r, 0, static_cast<std::uint32_t>(f.Files.size()), 2);
    // The length is written only after the name and its NUL are appended, so it covers the whole
    // record: 4 + 6 + 1 = 11 for SYSTEM and 5 for the unnamed folder.
    Put(r, 2, static_cast<std::uint32_t>(r.size()), 2);
    z.insert(z.end(), r.begin(), r.end());
  }
  for (const auto& f : folders) {
    for (const auto& file : f.Files) {
      Bytes r(0x1E, 0);
      Put(r, 0x07, static_cast<std::uint32_t>(file.Stream.size()), 4);
      // These two 16-bit halves form the DosDateTime 0x2A216B20 that the first test expects.
      Put(r, 0x0F, 0x2A21, 2);
      Put(r, 0x11, 0x6B20, 2);
      r[0x1D] = static_cast<std::uint8_t>(file.Name.size());
      r.insert(r.end(), file.Name.begin(), file.Name.end());
      // The length includes the 0x1E fixed bytes and the name, for example 0x1E + 9 = 39 for
      // SETUP.INS.
      Put(r, 0x17, static_cast<std::uint32_t>(r.size()), 2);
      z.insert(z.end(), r.begin(), r.end());
    }
  }
  Put(z, 0x0C, static_cast<std::uint32_t>(files), 2);
  // Total archive size, taken after the whole table is appended.
  Put(z, 0x12, static_cast<std::uint32_t>(z.size()), 4);
  Put(z, 0x29, static_cast<std::uint32_t>(tableAt), 4);
  Put(z, 0x31, static_cast<std::uint32_t>(folders.size()), 2);
  return z;
}

testing::ReadArchive ReadZ(const Bytes& z) {
  auto reader = OpenMsGzReader(std::make_unique<MemoryByteSource>(z), {});
  return testing::ReadAll(*reader);
}

struct Sample {
  std::string folder, name;
  Bytes data, stream;
};

// Each sample pairs the plain bytes with the stream the reader must turn back into them. Root
// files come first, then SYSTEM, which matches the table order SampleArchive produces; the first
// test indexes entries by this order. EMPTY.DAT checks a stream that decodes to nothing.
std::vector<Sample> Samples() {
  using namespace codecs::testing;
  const Bytes text = SampleText(40000, 50);
  const Bytes noise = Noise(5000, 51);
  return {
      {"", "SETUP.INS", text, Implode(text, true, 6)},
      {"", "AIAI.TXT", Bytes{'A', 'I', 'A', 'I', 'A', 'I', 'A', 'I', 'A', 'I', 'A', 'I', 'A'},
       Bytes{0x00, 0x04, 0x82, 0x24, 0x25, 0x8F, 0x80, 0x7F}},  // the published test vector
      {"SYSTEM", "NOISE.DLL", noise, Implode(noise, false, 4)},
      {"SYSTEM", "EMPTY.DAT", {}, Implode({}, false, 5)},
  };
}

Bytes SampleArchive() {
  std::vector<ZFolder> folders = {{"", {}}, {"SYSTEM", {}}};
  for (const Sample& s : Samples())
    folders[s.folder.empty() ? 0 : 1].Files.push_back({s.name, s.stream});
  return ZArchive(folders);
}

TEST(MsGzReader, FoldersAndFilesOfTheTable) {
  const auto read = ReadZ(SampleArchive());
  const auto samples = Samples();
  ASSERT_EQ(read.Entries.size(), samples.size());
  EXPECT_EQ(read.FirstFailure(), KindFailure::None) << read.End.Message;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto& e = read.Entries[i];
    const std::string path =
        samples[i].folder.empty() ? samples[i].name : samples[i].folder + "/" + samples[i].name;
    EXPECT_EQ(e.Entry.Name, path);
    EXPECT_EQ(e.Entry.Size, -1);  // the table does not say
    EXPECT_EQ(e.Entry.PackedSize, static_cast<std::int64_t>(samples[i].stream.size()));
    EXPECT_EQ(e.Entry.DosDateTime, 0x2A216B20u);
    EXPECT_TRUE(e.Data == samples[i].data) << path;
  }
}

TEST(MsGzReader, DamageIsNamed) {
  const Bytes good = SampleArchive();
  Bytes badStream = good;
  // The header is 255 bytes long, so the first stream starts at 255 and this changes its second
  // byte.
  badStream[255 + 1] = 9;  // the first stream's dictionary size
  auto read = ReadZ(badStream);
  ASSERT_FALSE(read.Entries.empty());
  EXPECT_EQ(read.Entries[0].Result.Failure, KindFailure::Damaged);
  // Damage confined to one stream still leaves the next entry readable.
  EXPECT_TRUE(read.Entries[1].Result.Ok());

  Bytes notZ = good;
  notZ[0] = 0x14;
  EXPECT_EQ(ReadZ(notZ).FirstFailure(), KindFailure::Damaged);

  Bytes overrun = good;
  const std::size_t tableAt = archive::Le32(good, 0x29);
  // The folder records take 5 + 11 = 16 bytes, written as 2 * 4 + 1 + 7, so this lands on offset
  // 0x07 of the first file record. A size of 1 MiB runs far past the end of the archive.
  Put(overrun, tableAt + 2 * 4 + 1 + 7 + 0x07, 1u << 20, 4);  // the first file's size
  EXPECT_EQ(ReadZ(overrun).FirstFailure(), KindFailure::Damaged);

  // Every 13th prefix length from 1 upward must end in some failure, never in a clean read.
  for (std::size_t cut = 1; cut < good.size(); cut += 13) {
    const auto part = ReadZ(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_NE(part.FirstFailure(), KindFailure::None) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace nq::archive
