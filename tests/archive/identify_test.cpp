// Identification of archives built in memory: the plain-file path, the executable path, the
// signature scan and the content tests.
#include "archive/identify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "archive/scrambled_records.h"
#include "pe_builder.h"
#include "zip_builder.h"

namespace nq::archive {
namespace {

using testing::BuildPeWithStrings;
using testing::BuildZip;
using testing::BuildZipWith;
using testing::Bytes;
using testing::ZipSpec;

// Holds what one Identify call returned, plus how many times it asked the volume decider, so tests
// can tell whether the drive question came up at all.
struct Identified {
  TArcType kind = atNA;
  ArchiveIdentity id;
  int volumeQuestions = 0;
};

// Runs Identify over an in-memory copy of bytes. The default path ends in .bin, so no
// extension-based renaming applies. The default decider answers atZipMV.
Identified IdentifyBytes(Bytes bytes, const std::string& path = "C:\\data\\file.bin",
               TArcType volumeKind = atZipMV) {
  MemoryByteSource source(std::move(bytes));
  Identified out;
  // Captures out by reference, so every question Identify asks is counted into out.volumeQuestions
  // before the chosen kind is returned.
  const VolumeDecider decide = [&] {
    ++out.volumeQuestions;
    return volumeKind;
  };
  out.kind = Identify(source, path, out.id, decide, ScrambleStartKeys());
  return out;
}

// Grows the buffer with zeros when the text would run past its end, then copies exactly
// text.size() bytes. Embedded NULs are written only when the string was built with an explicit
// length, as the cabinet case does.
void Put(Bytes& b, std::size_t at, const std::string& text) {
  if (b.size() < at + text.size()) b.resize(at + text.size(), 0);
  std::memcpy(b.data() + at, text.data(), text.size());
}

// Fills size bytes with fill and overlays as much of start as fits. A size shorter than start cuts
// it, so size 1 with "PK\x03\x04" leaves only 'P'. A start converted from a C literal ends at its
// first NUL.
Bytes Padded(const std::string& start, std::size_t size, std::uint8_t fill = 0x55) {
  Bytes b(size, fill);
  std::copy_n(start.begin(), std::min(size, start.size()), b.begin());
  return b;
}

// Cuts a one-entry ZIP at its directory start, leaving the local header and data with no central
// directory or end record.
Bytes LocalHeaderOnly(const std::string& name, const std::string& data) {
  auto zip = BuildZipWith([&](ZipSpec& s) {
    s.names = {name};
    s.content = data;
  });
  zip.bytes.resize(static_cast<std::size_t>(zip.directoryStart));  // no directory, no end
  return zip.bytes;
}

// A tar block with a valid checksum.
Bytes TarHeader(char type, const std::string& name) {
  // Fills one 512-byte block: the name at 0, the mode at 100, a zero size at 124, the type flag at
  // 156 and the "ustar" magic at 257.
  Bytes h(512, 0);
  Put(h, 0, name);
  Put(h, 100, "0000644");
  Put(h, 124, "00000000000");
  h[156] = static_cast<std::uint8_t>(type);
  Put(h, 257, "ustar");
  unsigned sum = 0;
  // Sums every byte while counting the eight checksum bytes (148 to 155) as spaces, so those bytes
  // add 8 × 32 = 256 whatever they hold.
  for (std::size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
  char field[8];
  // Stores the sum as six octal digits followed by a NUL and a space, the layout the checksum test
  // in Identify must accept.
  std::snprintf(field, sizeof field, "%06o", sum);
  Put(h, 148, std::string(field, 6));
  h[154] = 0;
  h[155] = ' ';
  return h;
}

// ---- small files and plain signatures ----

TEST(Identify, NineteenBytesOrLessIsNoArchive) {
  // Every size here is under twenty bytes, even with a ZIP signature in front. ArchiveSize still
  // reports the real size while DataOffset stays -1.
  for (std::size_t size : {0, 1, 4, 19}) {
    const auto got = IdentifyBytes(Padded("PK\x03\x04", size));
    EXPECT_EQ(got.kind, atNA) << size;
    EXPECT_EQ(got.id.DataOffset, -1);
    EXPECT_EQ(got.id.ArchiveSize, static_cast<std::int64_t>(size));
  }
}

TEST(Identify, PlainSignaturesGiveTheirKindAtOffsetZero) {
  struct Case {
    std::string start;
    TArcType kind;
  };
  const Case cases[] = {
      {"Rar!\x1a\x07", atRar},       {"MSCF\0\0\0\0", atCab},    {"\x1f\x8b\x08", atGZip},
      {"\x1a\x0a", atPak},           {"\x1a\x08", atArc},        {"\x1a\x02", atArc},
      {"HA\x02", atHA},              {"ZOO 2.10", atZoo},        {"\x60\xea\x20", atArj},
      {"BH\x05\x07", atBh},          {"\x13\x5d\x65\x8c", atMsGZ}, {"xx-lh5-", atLha},
      {"\xb7\xdf", atArcExe},
  };
  for (const Case& c : cases) {
    const auto got = IdentifyBytes(Padded(c.start, 600));
    EXPECT_EQ(ArcTypeName(got.kind), ArcTypeName(c.kind)) << c.start;
    // Every kind in this table is expected at offset 0 except atArcExe, whose expected DataOffset
    // is 7716.
    const std::int64_t expectedOffset = c.kind == atArcExe ? 7716 : 0;
    EXPECT_EQ(got.id.DataOffset, expectedOffset) << c.start;
  }
}

TEST(Identify, Pkg5IsUnknown) {
  const auto got = IdentifyBytes(Padded("PKG5", 100));
  EXPECT_EQ(got.kind, atUnknown);
  EXPECT_EQ(got.id.DataOffset, -1);
}

TEST(Identify, AceMarkerWins) {
  // The "**ACE**" marker sits at byte 7 in both buffers, and the kind is ACE whatever the first
  // seven bytes hold.
  EXPECT_EQ(IdentifyBytes(Padded("1234567**ACE**", 100)).kind, atAce);
  EXPECT_EQ(IdentifyBytes(Padded("HA34567**ACE**", 100)).kind, atAce);  // over another real kind
}

TEST(Identify, UuencodedText) {
  // A "begin" line counts when it carries a mode, or when it stands alone and is followed by an
  // 'M' data line. A word that merely starts with "begin", or "begin-base64" without a mode, does
  // not count.
  EXPECT_EQ(IdentifyBytes(Padded("begin 644 file.zip\nM1234\n", 200, '\n')).kind, atUUE);
  EXPECT_EQ(IdentifyBytes(Padded("notes\nbegin 755 x\n", 200, ' ')).kind, atUUE);
  EXPECT_EQ(IdentifyBytes(Padded("header\nbegin\nM4V%Y\n", 200, ' ')).kind, atUUE);
  EXPECT_NE(IdentifyBytes(Padded("hello\nMore text\nbeginning\n", 200, ' ')).kind, atUUE);
  EXPECT_EQ(IdentifyBytes(Padded("mail\nbegin-base64 644 x\nYWJj\n====\n", 200, ' ')).kind, atUUE);
  EXPECT_NE(IdentifyBytes(Padded("begin-base64 is a word\nYWJj\n", 200, ' ')).kind, atUUE);
}

TEST(Identify, TarByItsHeaderChecksum) {
  Bytes tar = TarHeader('0', "file.txt");
  tar.resize(1024, 0);
  auto got = IdentifyBytes(tar);
  EXPECT_EQ(got.kind, atTar);
  EXPECT_EQ(got.id.DataOffset, 0);
  // TarHeaderCopy keeps the header that was accepted, so its first byte is the first letter of
  // that entry's name.
  EXPECT_EQ(got.id.TarHeaderCopy[0], 'f');

  // A 'V' volume-label header comes first, so identification steps over it. DataOffset becomes 512
  // and the copy is the "inside" header.
  Bytes volume = TarHeader('V', "label");
  const Bytes second = TarHeader('0', "inside");
  volume.insert(volume.end(), second.begin(), second.end());
  volume.resize(2048, 0);
  got = IdentifyBytes(volume);
  EXPECT_EQ(got.kind, atTar);
  EXPECT_EQ(got.id.DataOffset, 512);
  EXPECT_EQ(got.id.TarHeaderCopy[0], 'i');

  // Overwriting the first checksum digit makes the stored sum disagree with the computed one.
  tar[148] = '7';  // checksum off
  EXPECT_NE(IdentifyBytes(tar).kind, atTar);
}

TEST(Identify, MacBinaryHeaderBeforeLha) {
  // A 128-byte MacBinary header (byte 0 zero, byte 1 a name length) is skipped, so the LHA header
  // is found at 128 and DataOffset reports that position.
  Bytes b(400, 0x20);
  b[0] = 0;
  b[1] = 8;  // name length of the MacBinary header
  Put(b, 128, "xx-lh5-");
  const auto got = IdentifyBytes(b);
  EXPECT_EQ(got.kind, atLha);
  EXPECT_EQ(got.id.DataOffset, 128);
}

// ---- plain ZIP files ----

TEST(Identify, ZipWithDirectory) {
  const auto zip = BuildZip(ZipSpec{});
  const auto got = IdentifyBytes(zip.bytes);
  EXPECT_EQ(got.kind, atZip);
  // For a ZIP with an end record, DataOffset is where the central directory starts, not 0. No
  // volume question is needed.
  EXPECT_EQ(got.id.DataOffset, zip.directoryStart);
  EXPECT_EQ(got.id.HeadFlag, (THeaderTypeState{htLocal, htCentral, htEnding}));
  EXPECT_EQ(got.volumeQuestions, 0);
}

TEST(Identify, ZeroBytesBeforeAZipWithoutEndRecord) {
  // Ten zero bytes come before a local header. With no end record, only htLocal is found and
  // DataOffset points past the zeros.
  Bytes b(10, 0);
  const Bytes zip = LocalHeaderOnly("a.txt", "hello");
  b.insert(b.end(), zip.begin(), zip.end());
  const auto got = IdentifyBytes(b);
  EXPECT_EQ(got.kind, atZip);
  EXPECT_EQ(got.id.DataOffset, 10);
  EXPECT_EQ(got.id.HeadFlag, THeaderTypeState{htLocal});
}

// The .jar test looks only at the file name's extension and ignores case. A directory named
// lib.jar does not count, and an executable prefix keeps atZipExe.
TEST(Identify, JarExtensionRenamesPlainZipOnly) {
  const auto zip = BuildZip(ZipSpec{});
  EXPECT_EQ(IdentifyBytes(zip.bytes, "C:\\lib\\app.jar").kind, atJar);
  EXPECT_EQ(IdentifyBytes(zip.bytes, "C:\\lib\\APP.JAR").kind, atJar);
  EXPECT_EQ(IdentifyBytes(zip.bytes, "C:\\lib.jar\\app.zip").kind, atZip);
  Bytes exe(1000, 0);
  Put(exe, 0, "MZ");
  exe.insert(exe.end(), zip.bytes.begin(), zip.bytes.end());
  EXPECT_EQ(IdentifyBytes(exe, "C:\\lib\\app.jar").kind, atZipExe);
}

TEST(Identify, CentralHeaderFirstAsksForTheVolumeKind) {
  // A last volume that starts with the directory: split or spanned, as the drive says.
  auto zip = BuildZip(ZipSpec{});
  Bytes tail(zip.bytes.begin() + zip.directoryStart, zip.bytes.end());
  // The 22-byte end record, with no comment, closes the tail. Offset 16 within it is the
  // directory's start, set to 0 because the directory now begins this volume.
  PutLe32(tail, tail.size() - 22 + 16, 0);  // the directory starts this volume
  for (TArcType volumeKind : {atZipMV, atZipDS}) {
    const auto got = IdentifyBytes(tail, "A:\\backup.zip", volumeKind);
    EXPECT_EQ(got.kind, volumeKind);
    EXPECT_EQ(got.id.DataOffset, 0);
    EXPECT_EQ(got.id.HeadFlag, (THeaderTypeState{htCentral, htEnding}));
    EXPECT_GE(got.volumeQuestions, 1);
  }
  // A drive that cannot be queried leaves no ZIP kind.
  EXPECT_FALSE(IsZipFamily(IdentifyBytes(tail, "A:\\backup.zip", atNA).kind));
}

TEST(Identify, SpanningMarkerFirst) {
  // The spanning marker PK\x07\x08 at the start makes the file a first volume, with DataOffset 0
  // and only local headers seen.
  Bytes b = {0x50, 0x4B, 0x07, 0x08};
  const Bytes zip = LocalHeaderOnly("a", "data");
  b.insert(b.end(), zip.begin(), zip.end());
  const auto got = IdentifyBytes(b);
  EXPECT_EQ(got.kind, atZipMV);
  EXPECT_EQ(got.id.HeadFlag, THeaderTypeState{htLocal});
  EXPECT_EQ(got.id.DataOffset, 0);
}

TEST(Identify, EndRecordOfAnotherDiskAsksForTheVolumeKind) {
  // The end record names disk 3, so the volume kind is asked exactly once. DataOffset stays at the
  // directory start.
  const auto zip = BuildZipWith([](ZipSpec& s) {
    s.prefix = Bytes(64, 0x33);  // this volume starts inside an entry's data
    s.thisDisk = 3;
  });
  const auto got = IdentifyBytes(zip.bytes);
  EXPECT_EQ(got.kind, atZipMV);
  EXPECT_EQ(got.volumeQuestions, 1);
  EXPECT_EQ(got.id.DataOffset, zip.directoryStart);
}

// ---- the signature scan ----

TEST(Identify, ScanFindsHeadersInsideOtherData) {
  struct Case {
    std::size_t at;
    std::string header;
    TArcType kind;
    std::int64_t position;
  };
  const Case cases[] = {
      {5000, "Rar!\x1a\x07", atRarExe, 5000},
      {3000, "xx-lh5-", atLhaExe, 3000},
      {4000, "BH\x05\x07zzzz", atBhExe, 4000},
      {40000, "0123456**ACE**", atAceExe, 40000},
  };
  for (const Case& c : cases) {
    // A filler of 'A' bytes matches no signature, so only the planted header can be found at its
    // position.
    Bytes b(60000, 0x41);
    Put(b, c.at, c.header);
    const auto got = IdentifyBytes(b);
    EXPECT_EQ(ArcTypeName(got.kind), ArcTypeName(c.kind)) << c.header;
    EXPECT_EQ(got.id.DataOffset, c.position) << c.header;
  }
}

TEST(Identify, ScanChecksArjHeaderChainAndCabinetOnlyInExecutables) {
  Bytes arj(3000, 0x41);
  const std::size_t at = 1000;
  arj[at] = 0x60;
  arj[at + 1] = 0xEA;
  // The chain check expects a second header at 1000 + 30 + 10 = 1040, which is where the bytes
  // below put it.
  PutLe16(arj, at + 2, 30);  // basic header size: the next header follows 30 + 10 bytes on
  arj[at + 40] = 0x60;
  arj[at + 41] = 0xEA;
  auto got = IdentifyBytes(arj);
  EXPECT_EQ(got.kind, atArjExe);
  EXPECT_EQ(got.id.DataOffset, 1000);
  // Clearing the second header's second signature byte breaks the chain, so the first header is
  // rejected too.
  arj[at + 41] = 0x00;  // broken chain
  EXPECT_EQ(IdentifyBytes(arj).kind, atNA);

  Bytes cab(3000, 0x41);
  // Built with an explicit length of 8, so the four NULs after "MSCF" are really written.
  Put(cab, 500, std::string("MSCF\0\0\0\0", 8));
  EXPECT_EQ(IdentifyBytes(cab).kind, atNA);  // a plain file's scan passes over cabinets
}

TEST(Identify, NothingRecognisableIsNoArchive) {
  const auto got = IdentifyBytes(Bytes(50000, 0x41));
  EXPECT_EQ(got.kind, atNA);
}

// ---- self-extracting executables ----

Bytes DosStub(std::size_t size, std::uint16_t lastPage = 0, std::uint16_t pages = 0) {
  // Bytes 2 and 4 of the DOS header hold, little-endian, the byte count of the last page and the
  // page count.
  Bytes b(size, 0);
  Put(b, 0, "MZ");
  PutLe16(b, 2, lastPage);
  PutLe16(b, 4, pages);
  return b;
}

TEST(Identify, ExecutableStubOffsets) {
  Bytes arc = DosStub(9000);
  arc[6867] = 0x1A;
  arc[6868] = 0x09;
  EXPECT_EQ(IdentifyBytes(arc).kind, atArcExe);

  Bytes pak = DosStub(9000);
  pak[8601] = 0x1A;
  pak[8602] = 0x0B;
  EXPECT_EQ(IdentifyBytes(pak).kind, atPakExe);

  Bytes lha = DosStub(3000);
  Put(lha, 1947, "-lh5-");
  EXPECT_EQ(IdentifyBytes(lha).kind, atLhaExe);

  // A ZIP self-extractor whose archive starts at 7,612: DataOffset is its directory.
  const auto zip = BuildZipWith([](ZipSpec& s) { s.prefix = DosStub(7612); });
  const auto got = IdentifyBytes(zip.bytes);
  EXPECT_EQ(got.kind, atZipExe);
  EXPECT_EQ(got.id.DataOffset, zip.directoryStart);
}

TEST(Identify, ExecutableDosImageEnd) {
  // (3 - 1) * 512 + 32 = 1,056.
  Bytes rar = DosStub(2000, 32, 3);
  Put(rar, 1056, "Rar!");
  auto got = IdentifyBytes(rar);
  EXPECT_EQ(got.kind, atRarExe);
  EXPECT_EQ(got.id.DataOffset, 1056);

  Bytes arj = DosStub(2000, 32, 3);
  arj[1058] = 0x60;
  arj[1059] = 0xEA;
  got = IdentifyBytes(arj);
  EXPECT_EQ(got.kind, atArjExe);
  EXPECT_EQ(got.id.DataOffset, 1058);
}

TEST(Identify, ExecutableWithZipAppendedIsFoundByItsEndRecord) {
  // (2 − 1) × 512 + 200 = 712 lies inside the 1000-byte stub with nothing there, so the ZIP is
  // found through its end record instead.
  const auto zip = BuildZipWith([](ZipSpec& s) { s.prefix = DosStub(1000, 200, 2); });
  const auto got = IdentifyBytes(zip.bytes);
  EXPECT_EQ(got.kind, atZipExe);
  EXPECT_EQ(got.id.DataOffset, zip.directoryStart);
  EXPECT_EQ(got.id.HeadFlag, (THeaderTypeState{htLocal, htCentral, htEnding}));
}

TEST(Identify, ExecutableScanStartsAt17000) {
  Bytes b = DosStub(40000);
  // Placed at 16000, the header is not reached, because the executable scan begins at 17000. A
  // second copy at 20000 is found.
  Put(b, 16000, "Rar!");  // before the scan's start: not seen
  EXPECT_EQ(IdentifyBytes(b).kind, atNA);
  Put(b, 20000, "Rar!");
  const auto got = IdentifyBytes(b);
  EXPECT_EQ(got.kind, atRarExe);
  EXPECT_EQ(got.id.DataOffset, 20000);
}

TEST(Identify, ExecutableStringResourcesNameTheArchiveOffset) {
  auto rar = BuildPeWithStrings({{1, "3000"}}, 4000).bytes;
  Put(rar, 3000, "Rar!");
  auto got = IdentifyBytes(rar);
  EXPECT_EQ(got.kind, atRarExe);
  EXPECT_EQ(got.id.DataOffset, 3000);

  auto ace = BuildPeWithStrings({{1, "3000"}}, 4000).bytes;
  // The resource still says 3000. The "**ACE**" marker at 3007 matches an ACE header starting at
  // 3000, seven bytes before its marker as in AceMarkerWins.
  Put(ace, 3007, "**ACE**");
  EXPECT_EQ(IdentifyBytes(ace).kind, atAceExe);

  // Resource 1 points at nothing known, resource 2 at the ZIP archive.
  const auto zip = BuildZipWith([](ZipSpec& s) {
    // The prefix is 4096 bytes long, so resource 2 names the exact start of the appended ZIP.
    s.prefix = BuildPeWithStrings({{1, "100"}, {2, "4096"}}, 4096).bytes;
  });
  got = IdentifyBytes(zip.bytes);
  EXPECT_EQ(got.kind, atZipExe);
  EXPECT_EQ(got.id.DataOffset, zip.directoryStart);

  // A resource that is no number, or lies beyond the file, ends the resource step.
  for (const char* text : {"12a", "99999"}) {
    // The PE is 4000 bytes, all before the 17000 scan start. Once the bad first resource ends the
    // resource step, the RAR at 3000 goes unseen.
    auto b = BuildPeWithStrings({{1, text}, {2, "3000"}}, 4000).bytes;
    Put(b, 3000, "Rar!");
    EXPECT_EQ(IdentifyBytes(b).kind, atNA) << text;
  }
}

// ---- hostile input ----

TEST(Identify, CorruptedAndTruncatedInputNeverMisbehaves) {
  std::vector<Bytes> seeds;
  seeds.push_back(BuildZipWith([](ZipSpec& s) {
    s.names = {"a", "b"};
    s.zip64 = true;
  }).bytes);
  seeds.push_back(BuildZipWith([](ZipSpec& s) {
    s.prefix = BuildPeWithStrings({{1, "2048"}}, 2048).bytes;
  }).bytes);
  Bytes tar = TarHeader('V', "v");
  tar.resize(1100, 0);
  seeds.push_back(tar);
  seeds.push_back(Padded("begin 644 x\nM", 300, '\n'));

  std::mt19937 rng(7);
  for (const Bytes& seed : seeds) {
    // Every seventh prefix length of each seed, from empty to whole, must still give a kind within
    // the enumeration.
    for (std::size_t cut = 0; cut <= seed.size(); cut += 7) {
      const auto got = IdentifyBytes(Bytes(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(cut)));
      EXPECT_LT(static_cast<int>(got.kind), kArcTypeCount);
    }
    for (int round = 0; round < 400; ++round) {
      Bytes b = seed;
      // Eight random bytes are overwritten in each round. The kind must stay in range and
      // DataOffset must never point past the buffer.
      for (int k = 0; k < 8; ++k) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
      const auto got = IdentifyBytes(b);
      EXPECT_LT(static_cast<int>(got.kind), kArcTypeCount);
      EXPECT_LE(got.id.DataOffset, static_cast<std::int64_t>(b.size()));
    }
  }
}

}  // namespace
}  // namespace nq::archive
