#include "codecs/deflate/linked_tables.h"

#include <gtest/gtest.h>

#include <vector>

#include "codecs/legacy/legacy_test_support.h"

namespace nq::codecs {
namespace {

// Follows a code (given most significant bit first, as canonical codes are written) through
// the root table and its sub-table, as the decoders do; returns the final entry.
std::uint32_t Walk(const LinkedTable& table, unsigned markerBase, std::uint32_t code,
                   unsigned length) {
  std::uint64_t bits = 0;  // the code as it arrives: first bit lowest
  for (unsigned i = 0; i < length; ++i) bits |= std::uint64_t{(code >> (length - 1 - i)) & 1} << i;
  std::uint32_t entry = table.Entries[bits & ((1u << table.LookupBits) - 1)];
  if (EntryExtra(entry) > markerBase && EntryExtra(entry) != kInvalidMarker) {
    bits >>= EntryBits(entry);
    const unsigned subBits = EntryExtra(entry) - markerBase;
    entry = table.Entries[EntryValue(entry) + (bits & ((1u << subBits) - 1))];
  }
  return entry;
}

struct BuildCase {
  const char* what;
  std::vector<std::uint8_t> lengths;
  int result;
};

TEST(BuildLinkedTables, ResultsByKindOfCode) {
  const std::vector<BuildCase> cases = {
      {"complete", {2, 2, 2, 3, 3}, kTableComplete},
      {"one code of one bit", {0, 1, 0}, kTableComplete},
      {"incomplete", {2, 2, 3}, kTableIncomplete},
      {"single longer code", {0, 3}, kTableIncomplete},
      {"over-subscribed", {1, 1, 2}, kTableBadInput},
      {"length above 16", {1, 17}, kTableBadInput},
  };
  for (const auto& c : cases) {
    LinkedTable table;
    unsigned bits = 9;
    EXPECT_EQ(BuildLinkedTables(c.lengths.data(), static_cast<unsigned>(c.lengths.size()), 300,
                                nullptr, nullptr, kDeflate64MarkerBase, bits, table),
              c.result)
        << c.what;
  }
}

TEST(BuildLinkedTables, NoCodesGiveAnEmptyTable) {
  const std::vector<std::uint8_t> lengths(30, 0);
  LinkedTable table;
  unsigned bits = 6;
  EXPECT_EQ(BuildLinkedTables(lengths.data(), 30, 0, nullptr, nullptr, kDeflate64MarkerBase,
                              bits, table),
            kTableComplete);
  EXPECT_TRUE(table.Empty());
  EXPECT_EQ(bits, 0u);
}

TEST(BuildLinkedTables, LookupBitsAreClampedToTheCodeLengths) {
  const std::vector<std::uint8_t> lengths = {3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};
  for (const auto& [asked, used] : std::vector<std::pair<unsigned, unsigned>>{{1, 3}, {4, 4}, {9, 4}}) {
    LinkedTable table;
    unsigned bits = asked;
    ASSERT_EQ(BuildLinkedTables(lengths.data(), 12, 12, nullptr, nullptr, kExplodeMarkerBase,
                                bits, table),
              kTableComplete);
    EXPECT_EQ(bits, used);
    // A root as wide as the longest code needs no sub-tables.
    if (used == 4) {
      EXPECT_EQ(table.Entries.size(), 16u);
    }
  }
}

// Every symbol decodes through root and sub-tables, whatever the root size, with the markers
// of either base: simple symbols, the end of block, based symbols and forbidden ones.
TEST(BuildLinkedTables, EverySymbolDecodesThroughRootAndSubTables) {
  // Short codes, 56 of 10 bits, 4 of 9 bits, and the end of block with its neighbours.
  std::vector<std::uint8_t> lengths(262, 0);
  lengths[0] = 1;
  lengths[1] = 2;
  lengths[2] = 3;
  lengths[3] = 5;
  for (int i = 10; i < 66; ++i) lengths[i] = 10;
  for (int i = 70; i < 74; ++i) lengths[i] = 9;
  lengths[256] = 6;  // end of block
  lengths[257] = 7;
  lengths[258] = 8;
  lengths[259] = 9;
  lengths[260] = 9;
  // Kraft: 1/2+1/4+1/8+1/32+56/1024+4/512+1/64+1/128+1/256+2/512 = 1
  const std::vector<std::uint16_t> bases = {100, 200, 300, 400, 500};
  const std::vector<std::uint8_t> extras = {0, 3, 16, kInvalidMarker, 7};
  const auto codes = testing::CanonicalCodes(lengths);
  for (const unsigned base : {kDeflate64MarkerBase, kExplodeMarkerBase}) {
    for (const unsigned root : {1u, 6u, 7u, 9u, 10u}) {
      LinkedTable table;
      unsigned bits = root;
      ASSERT_EQ(BuildLinkedTables(lengths.data(), 262, 257, bases.data(), extras.data(), base,
                                  bits, table),
                kTableComplete);
      for (unsigned symbol = 0; symbol < lengths.size(); ++symbol) {
        if (!lengths[symbol]) continue;
        SCOPED_TRACE("base " + std::to_string(base) + " root " + std::to_string(root) +
                     " symbol " + std::to_string(symbol));
        const std::uint32_t entry = Walk(table, base, codes[symbol], lengths[symbol]);
        if (symbol < 256) {
          EXPECT_EQ(EntryExtra(entry), base);
          EXPECT_EQ(EntryValue(entry), symbol);
        } else if (symbol == 256) {
          EXPECT_EQ(EntryExtra(entry), base - 1);
        } else {
          EXPECT_EQ(EntryExtra(entry), extras[symbol - 257]);
          EXPECT_EQ(EntryValue(entry), bases[symbol - 257]);
        }
        // The bits an entry accounts for add up to the code's length.
        EXPECT_EQ(lengths[symbol] <= bits ? EntryBits(entry) : bits + EntryBits(entry),
                  lengths[symbol]);
      }
    }
  }
}

TEST(BuildLinkedTables, UnreachedEntriesOfAnIncompleteCodeAreInvalid) {
  const std::vector<std::uint8_t> lengths = {1, 2};  // code 11 is unused
  LinkedTable table;
  unsigned bits = 2;
  ASSERT_EQ(BuildLinkedTables(lengths.data(), 2, 2, nullptr, nullptr, kDeflate64MarkerBase, bits,
                              table),
            kTableIncomplete);
  EXPECT_EQ(EntryExtra(Walk(table, kDeflate64MarkerBase, 0b0, 1)), kDeflate64MarkerBase);
  EXPECT_EQ(EntryExtra(Walk(table, kDeflate64MarkerBase, 0b10, 2)), kDeflate64MarkerBase);
  EXPECT_EQ(EntryExtra(Walk(table, kDeflate64MarkerBase, 0b11, 2)), kInvalidMarker);
  FreeLinkedTables(table);
  EXPECT_TRUE(table.Empty());
}

}  // namespace
}  // namespace nq::codecs
