/*
 * Unit tests for the ZIP record helpers: matching a signature against the record kind the caller
 * expects, printing a set of header kinds, reading Zip64 and high-part extra blocks into 32-bit
 * size fields plus 16-bit high parts, taking stored names, descrambling a header and its name, the
 * entry list, and clamping the comment buffer size. Every input is built by hand with the
 * little-endian append helpers from zip_builder.h, so no archive file is read. The tests share no
 * state and can run in any order.
 */
#include "archive/zip_records.h"

#include <gtest/gtest.h>

#include "archive/header_list.h"
#include "archive/read_extra.h"
#include "archive/scrambled_records.h"
#include "archive/stored_name.h"
#include "zip_builder.h"

namespace nq::archive {
namespace {

using testing::Append16;
using testing::Append32;
using testing::Append64;
using testing::Bytes;

TEST(ClassifyRecord, AcceptsEveryFormOfTheExpectedKindOnly) {
  struct Case {
    std::uint32_t value;
    THeaderType expected;
    THeaderType kind;
    bool scrambled;
  };
  // Each row gives the signature, the kind the caller expects, then the kind and scrambled flag
  // ClassifyRecord must report; the last five rows must give htNone, because the signature belongs
  // to another kind or to none.
  const Case cases[] = {
      {kLocalSig, htLocal, htLocal, false},
      {kLocalSigScrambled, htLocal, htLocal, true},
      {kLocalSigFurther, htLocal, htLocal, false},
      {kLocalSigFurtherScrambled, htLocal, htLocal, true},
      {kCentralSig, htCentral, htCentral, false},
      {kCentralSigScrambled, htCentral, htCentral, true},
      {kCentralSigFurther, htCentral, htCentral, false},
      {kCentralSigFurtherScrambled, htCentral, htCentral, true},
      {kEndSig, htEnding, htEnding, false},
      {kEndSigScrambled, htEnding, htEnding, true},
      {kEnd26Sig, htEnding, htEnding, false},
      {kEnd26SigScrambled, htEnding, htEnding, true},
      {kCentralSig, htLocal, htNone, false},
      {kLocalSig, htCentral, htNone, false},
      {kZip64EndSig, htEnding, htNone, false},
      {kSpanMarkerSig, htLocal, htNone, false},
      {0x04034F50, htLocal, htNone, false},  // "PO" is no form
  };
  // std::hex in the failure message prints the signature in hex, so a failing row can be found in
  // the table.
  for (const Case& c : cases) {
    const RecordClass got = ClassifyRecord(c.value, c.expected);
    EXPECT_EQ(got.kind, c.kind) << std::hex << c.value;
    EXPECT_EQ(got.scrambled, c.scrambled) << std::hex << c.value;
  }
}

TEST(HeadFlag, TextListsMembersInOrder) {
  EXPECT_EQ(HeadFlagText({}), "{}");
  // The text follows the enum's order, not the order the set was written in: {htEnding, htLocal,
  // htCentral} prints local, central, ending.
  EXPECT_EQ(HeadFlagText({htEnding, htLocal, htCentral}), "{htLocal,htCentral,htEnding}");
  EXPECT_EQ(HeadFlagText({htLocator, htEnding64}), "{htLocator,htEnding64}");
  EXPECT_EQ((THeaderTypeState{htLocal, htEnding64}).Bits(), 0x11);
}

// ---- extra fields ----

void Block(Bytes& b, std::uint16_t tag, const Bytes& data) {
  // An extra-field block is a 16-bit tag, a 16-bit byte count, then the data itself.
  Append16(b, tag);
  Append16(b, static_cast<std::uint16_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
}

// Each value takes 8 little-endian bytes, the layout of the values in a Zip64 block.
Bytes Values64(std::initializer_list<std::uint64_t> values) {
  Bytes b;
  for (auto v : values) Append64(b, v);
  return b;
}

TEST(ReadExtra, UnknownBlockBeforeZip64BlockIsSkipped) {
  Bytes extra;
  // An odd-sized block first, so the walk must step by the stated length to reach the Zip64 block.
  Block(extra, 0x5455, Bytes(9, 0xAB));  // a time stamp block, odd size
  Block(extra, kExtraZip64, Values64({0x0000123456789ABCull, 0x0000000200000005ull}));
  SizeFields fields{0xFFFFFFFF, 0xFFFFFFFF, 0};
  const ExtraHighParts high = ReadExtra(extra, HeaderKind::Local, fields);
  // 0x0000123456789ABC splits into its low 32 bits 0x56789ABC, kept in the field, and bits 32 to
  // 47, 0x1234, in the high part; Join48 puts them back together.
  EXPECT_EQ(fields.UnpackedSize, 0x56789ABCu);
  EXPECT_EQ(high.Unpacked, 0x1234);
  EXPECT_EQ(fields.PackedSize, 5u);
  EXPECT_EQ(high.Packed, 2);
  EXPECT_EQ(Join48(high.Unpacked, fields.UnpackedSize), 0x123456789ABCull);
}

TEST(ReadExtra, Zip64ValuesAppearOnlyForFieldsThatAskForThem) {
  struct Case {
    SizeFields in;
    HeaderKind kind;
    Bytes data;
    SizeFields out;
    ExtraHighParts high;
  };
  // Fields are packed, unpacked and offset, and only those holding 0xFFFFFFFF take a value. In the
  // last row the first 8 bytes give 0x0000000600000004, so unpacked gets 4 and high 6; only 2
  // bytes remain for the second value, so packed stays 0xFFFFFFFF.
  const Case cases[] = {
      // Central: only the offset asks; the first value in the block is the offset.
      {{10, 20, 0xFFFFFFFF}, HeaderKind::Central, Values64({0x0000000700000100ull}),
       {10, 20, 0x100}, {0, 0, 7}},
      // Central: compressed size and offset ask, in that order.
      {{0xFFFFFFFF, 20, 0xFFFFFFFF}, HeaderKind::Central, Values64({0x10000000Aull, 0x30000000Bull}),
       {0xA, 20, 0xB}, {1, 0, 3}},
      // Local headers never read an offset.
      {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, HeaderKind::Local, Values64({1, 2, 3}),
       {2, 1, 0xFFFFFFFF}, {0, 0, 0}},
      // The top 16 bits of a 64-bit value are not kept.
      {{5, 0xFFFFFFFF, 0}, HeaderKind::Local, Values64({0xFFFF000100000009ull}),
       {5, 9, 0}, {0, 1, 0}},
      // A block too short for the second value yields the first only.
      {{0xFFFFFFFF, 0xFFFFFFFF, 0}, HeaderKind::Local, Bytes{4, 0, 0, 0, 6, 0, 0, 0, 1, 2},
       {0xFFFFFFFF, 4, 0}, {0, 6, 0}},
  };
  // Each case reads a fresh extra field that holds only its Zip64 block.
  for (const Case& c : cases) {
    Bytes extra;
    Block(extra, kExtraZip64, c.data);
    SizeFields fields = c.in;
    const ExtraHighParts high = ReadExtra(extra, c.kind, fields);
    EXPECT_EQ(fields.PackedSize, c.out.PackedSize);
    EXPECT_EQ(fields.UnpackedSize, c.out.UnpackedSize);
    EXPECT_EQ(fields.LocalHeaderOffset, c.out.LocalHeaderOffset);
    EXPECT_EQ(high.Packed, c.high.Packed);
    EXPECT_EQ(high.Unpacked, c.high.Unpacked);
    EXPECT_EQ(high.Offset, c.high.Offset);
  }
}

TEST(ReadExtra, Tag0064CarriesHighParts) {
  Bytes local;
  // High-part blocks hold 16-bit values, packed then unpacked, so {1,0,2,0} gives 1 and 2; only a
  // central header reads a third value, the offset.
  Block(local, kExtraHighParts, {1, 0, 2, 0});
  SizeFields fields{7, 8, 9};
  ExtraHighParts high = ReadExtra(local, HeaderKind::Local, fields);
  EXPECT_EQ(high.Packed, 1);
  EXPECT_EQ(high.Unpacked, 2);
  EXPECT_EQ(high.Offset, 0);

  Bytes central;
  Block(central, kExtraHighParts, {1, 0, 2, 0, 3, 0});
  high = ReadExtra(central, HeaderKind::Central, fields);
  EXPECT_EQ(high.Offset, 3);
  EXPECT_EQ(fields.PackedSize, 7u);  // the 32-bit fields stay
}

// The second block claims 200 bytes where only 8 follow, so the walk stops there. The sizes keep
// 0xFFFFFFFF, while high parts from the earlier block are still returned.
TEST(ReadExtra, BlockOverrunningTheFieldEndsTheWalk) {
  Bytes extra;
  Block(extra, kExtraHighParts, {1, 0, 2, 0});
  Append16(extra, kExtraZip64);
  Append16(extra, 200);  // claims more than is left
  Append64(extra, 0x0000000900000009ull);
  SizeFields fields{0xFFFFFFFF, 0xFFFFFFFF, 0};
  const ExtraHighParts high = ReadExtra(extra, HeaderKind::Local, fields);
  EXPECT_EQ(high.Packed, 1);  // the block before is used
  EXPECT_EQ(fields.UnpackedSize, 0xFFFFFFFFu);
  // Nothing at all, or a lone half header, is fine too.
  EXPECT_EQ(ReadExtra({}, HeaderKind::Central, fields).Offset, 0);
  // Three bytes are too few for a 4-byte block header, so nothing is read.
  const Bytes half = {0x01, 0x00, 0x08};
  EXPECT_EQ(ReadExtra(half, HeaderKind::Central, fields).Offset, 0);
}

// ---- names ----

TEST(StoredName, KeepsTheWholeNameAndEndsAtAZero) {
  // Never cut: two 300-byte names that differ at the end stay two names.
  const std::string longName(300, 'n');
  const Bytes bytes(longName.begin(), longName.end());
  // StoredName has no length limit; it only stops at the first zero byte, as the next check shows.
  EXPECT_EQ(StoredName(bytes), longName);
  const Bytes withZero = {'a', 'b', 0, 'c'};
  EXPECT_EQ(StoredName(withZero), "ab");
  EXPECT_EQ(StoredName({}), "");
}

TEST(StoredName, ExtraFieldAfterA300ByteNameIsStillRead) {
  // A local header with a 300-byte name and a Zip64 block: the name is kept whole, the extra
  // field starts after all 300.
  Bytes record;
  Append32(record, kLocalSig);
  // Zeros up to offset 18, where the packed and unpacked sizes go; the name length sits at 26, the
  // extra length at 28, and the name starts at 30. An extra length of 20 is a 4-byte block header
  // plus two 8-byte values.
  record.resize(18, 0);
  Append32(record, 0xFFFFFFFF);
  Append32(record, 0xFFFFFFFF);
  Append16(record, 300);
  Append16(record, 20);
  record.insert(record.end(), 300, 'x');
  Block(record, kExtraZip64, Values64({0x1000000011ull, 0x2000000022ull}));

  LocalFileHeader header;
  std::copy_n(record.begin(), LocalFileHeader::kSize, header.Bytes.begin());
  const std::span<const std::uint8_t> all(record);
  EXPECT_EQ(StoredName(all.subspan(30, header.NameLength())).size(), 300u);
  // Both sizes hold 0xFFFFFFFF, so the first Zip64 value 0x1000000011 goes to unpacked (0x11, high
  // 0x10) and the second to packed (0x22, high 0x20).
  SizeFields fields{header.PackedSize(), header.UnpackedSize(), 0};
  const ExtraHighParts high =
      ReadExtra(all.subspan(30 + header.NameLength(), header.ExtraLength()), HeaderKind::Local, fields);
  EXPECT_EQ(fields.UnpackedSize, 0x11u);
  EXPECT_EQ(high.Unpacked, 0x10);
  EXPECT_EQ(fields.PackedSize, 0x22u);
  EXPECT_EQ(high.Packed, 0x20);
}

// ---- scrambled records ----

TEST(ScrambledRecords, StartKeysAreThoseOfTheFixedPhrase) {
  // Pinned: an archiver writing scrambled records must start every record from these.
  const codecs::Keys keys = ScrambleStartKeys();
  // The expected keys come from InitKeys on the phrase, so the test fails if ScrambleStartKeys
  // ever changes.
  codecs::Keys expected;
  codecs::InitKeys(expected, "Nequatra");
  EXPECT_EQ(keys.k0, expected.k0);
  EXPECT_EQ(keys.k1, expected.k1);
  EXPECT_EQ(keys.k2, expected.k2);
  EXPECT_NE(keys.k0, 0x12345678u);
}

TEST(ScrambledRecords, NameContinuesTheKeyStreamOfItsHeader) {
  // A plain 46-byte central header with the name length 4 at offset 28 and the local header offset
  // 1234 at 42.
  Bytes plain(46, 0);
  PutLe32(plain, 0, kCentralSigScrambled);
  PutLe16(plain, 28, 4);
  PutLe32(plain, 42, 1234);
  const std::string name = "file";
  Bytes scrambled = plain;
  scrambled.insert(scrambled.end(), name.begin(), name.end());
  ScrambleRecord(scrambled, ScrambleStartKeys());  // header and name in one key stream

  CentralFileHeader header;
  std::copy_n(scrambled.begin(), 46, header.Bytes.begin());
  // DescrambleRecord returns the keys as they stand after the 46 header bytes; the name must be
  // deciphered with these, not with fresh start keys, since both were scrambled as one stream.
  codecs::Keys keys = DescrambleRecord(header.Bytes, ScrambleStartKeys());
  EXPECT_EQ(header.LocalHeaderOffset(), 1234u);
  EXPECT_EQ(header.NameLength(), 4);
  Bytes nameBytes(scrambled.begin() + 46, scrambled.end());
  codecs::DecipherBuffer(keys, nameBytes.data(), nameBytes.size());
  EXPECT_EQ(std::string(nameBytes.begin(), nameBytes.end()), name);
}

// ---- entry list ----

TEST(TUnBaseHeaderObj, KeepsEntriesAndForgetsThemOnClear) {
  TUnBaseHeaderObj list;
  // Fields are local header offset, record position, disk and overlapped; an offset above 32 bits
  // is kept whole.
  ASSERT_TRUE(list.Add({0x100000000ll, 77, 3, false}));
  ASSERT_TRUE(list.Add({5, -1, 0, true}));
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Entry(0)->LocalHeaderOffset, 0x100000000ll);
  EXPECT_EQ(list.Entry(0)->RecordPosition, 77);
  EXPECT_EQ(list.Entry(0)->Disk, 3);
  EXPECT_TRUE(list.Entry(1)->Overlapped);
  // Entry gives nullptr for an index past the last entry, and after Clear for every index.
  EXPECT_EQ(list.Entry(2), nullptr);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Entry(0), nullptr);
}

}  // namespace
}  // namespace nq::archive

#include "archive/zip_comment_buffer.h"

namespace nq::archive {
namespace {

TEST(ZipCmntBufSize, ClampsToItsRange) {
  struct Case {
    std::int32_t in, out;
  };
  // Inputs below 2000, negatives included, rise to 2000 and those above 32767 fall to 32767; 5000
  // lies between and stays.
  const Case cases[] = {{100, 2000},     {1999, 2000},   {2000, 2000}, {5000, 5000},
                        {32767, 32767},  {50000, 32767}, {-5, 2000},
                        {INT32_MAX, 32767}};
  for (const Case& c : cases) EXPECT_EQ(ClampZipCmntBufSize(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace nq::archive
