#include "codecs/deflate/inflate_tables.h"

#include <array>
#include <cstring>
#include <memory>

namespace nq::codecs::inflate_detail {
namespace {

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                           15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                           67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr std::uint32_t MakeEntry(unsigned value, unsigned flags, unsigned codeBits,
                                  unsigned extraBits) {
  return (value << 16) | flags | (codeBits << 8) | (codeBits + extraBits);
}

// Each symbol's entry without its code length: value, flags and extra bits.
template <std::size_t N, typename F>
constexpr std::array<std::uint32_t, N> MakeSymbolBases(F base) {
  std::array<std::uint32_t, N> r{};
  for (unsigned sym = 0; sym < N; ++sym) r[sym] = base(sym);
  return r;
}
constexpr auto kPrecodeBases = MakeSymbolBases<19>([](unsigned sym) { return MakeEntry(sym, 0, 0, 0); });
constexpr auto kLitLenBases = MakeSymbolBases<288>([](unsigned sym) {
  if (sym < 256) return MakeEntry(sym, kEntryLiteral, 0, 0);
  if (sym == 256) return MakeEntry(0, kEntryEndOfBlock, 0, 0);
  if (sym < 286) return MakeEntry(kLengthBase[sym - 257], 0, 0, kLengthExtra[sym - 257]);
  return MakeEntry(0, kEntryInvalid, 0, 0);  // 286 and 287 are never valid
});
constexpr auto kDistBases = MakeSymbolBases<32>([](unsigned sym) {
  return sym < 30 ? MakeEntry(kDistBase[sym], 0, 0, kDistExtra[sym]) : MakeEntry(0, kEntryInvalid, 0, 0);
});

const std::uint32_t* SymbolBases(TableKind kind) {
  switch (kind) {
    case TableKind::Precode:
      return kPrecodeBases.data();
    case TableKind::LitLen:
      return kLitLenBases.data();
    case TableKind::Dist:
      return kDistBases.data();
  }
  return kPrecodeBases.data();
}

// The entry of a symbol whose code (within its table) is codeBits long.
constexpr std::uint32_t SymbolEntry(std::uint32_t base, unsigned codeBits) {
  return base + (codeBits << 8) + codeBits;
}

unsigned KindBits(TableKind kind) {
  switch (kind) {
    case TableKind::Precode:
      return kPrecodeTableBits;
    case TableKind::LitLen:
      return kLitLenTableBits;
    case TableKind::Dist:
      return kDistTableBits;
  }
  return kPrecodeTableBits;
}

constexpr std::array<std::uint8_t, 256> MakeReversedBytes() {
  std::array<std::uint8_t, 256> r{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned v = 0;
    for (unsigned b = 0; b < 8; ++b) v |= ((i >> b) & 1) << (7 - b);
    r[i] = static_cast<std::uint8_t>(v);
  }
  return r;
}
constexpr auto kReversedBytes = MakeReversedBytes();

// The low length bits of code in reverse order (deflate sends Huffman codes from the top bit).
unsigned ReverseBits(unsigned code, unsigned length) {
  const unsigned reversed16 =
      (unsigned{kReversedBytes[code & 0xFF]} << 8) | kReversedBytes[(code >> 8) & 0xFF];
  return reversed16 >> (16 - length);
}

}  // namespace

BuildResult BuildTable(TableKind kind, const std::uint8_t* lens, unsigned count,
                       std::uint32_t* table, unsigned& tableBits) {
  unsigned lengthCount[16] = {};
  for (unsigned s = 0; s < count; ++s) ++lengthCount[lens[s]];
  unsigned maxLength = 15;
  while (maxLength > 0 && lengthCount[maxLength] == 0) --maxLength;

  const unsigned kindBits = KindBits(kind);
  // The precode table shrinks to its longest code; the others keep their full width so that
  // the decoder's masks are constants.
  tableBits = kind != TableKind::Precode ? kindBits
              : maxLength == 0           ? 1
              : maxLength < kindBits     ? maxLength
                                         : kindBits;
  const unsigned mainSize = 1u << tableBits;
  const std::uint32_t invalid = MakeEntry(0, kEntryInvalid, tableBits, 0);
  if (maxLength == 0) {
    for (unsigned i = 0; i < mainSize; ++i) table[i] = invalid;
    return BuildResult::Empty;
  }

  int left = 1;
  for (unsigned len = 1; len <= 15; ++len) {
    left = (left << 1) - static_cast<int>(lengthCount[len]);
    if (left < 0) return BuildResult::OverSubscribed;
  }
  // A single code of one bit leaves half the space unused; that counts as complete. Any other
  // incomplete code is refused before its table is built (a block search meets many).
  if (left > 0 && maxLength != 1) return BuildResult::Incomplete;

  // Symbols sorted by code length, then by value: the canonical order. Unused symbols are
  // sorted too, ahead of the others, which spares the loop a branch it would often mispredict.
  unsigned offset[16] = {};
  for (unsigned len = 0; len < 15; ++len) offset[len + 1] = offset[len] + lengthCount[len];
  std::uint16_t sorted[288];
  for (unsigned s = 0; s < count; ++s) sorted[offset[lens[s]]++] = static_cast<std::uint16_t>(s);

  // A complete code writes every slot; only the single one-bit code leaves slots to mark invalid.
  if (left > 0) {
    for (unsigned i = 0; i < mainSize; ++i) table[i] = invalid;
  }

  // Codes that fit the main table: each is written once into the table as wide as its length,
  // and the table is doubled by copying before the next length, so that every slot is written
  // once instead of once per repeat.
  const std::uint32_t* bases = SymbolBases(kind);
  unsigned code = 0;  // canonical code, most significant bit first
  unsigned next = lengthCount[0];  // index into sorted: its first used symbol
  for (unsigned len = 1; len <= tableBits; ++len) {
    for (unsigned k = 0; k < lengthCount[len]; ++k, ++code)
      table[ReverseBits(code, len)] = SymbolEntry(bases[sorted[next++]], len);
    if (len < tableBits) std::memcpy(table + (1u << len), table, sizeof(*table) << len);
    code <<= 1;
  }

  // Longer codes continue in sub-tables.
  unsigned remaining[16];
  for (unsigned len = 0; len < 16; ++len) remaining[len] = lengthCount[len];
  unsigned nextFree = mainSize;
  unsigned currentPrefix = ~0u;
  unsigned subStart = 0, subBits = 0;
  for (unsigned len = tableBits + 1; len <= maxLength; ++len) {
    for (unsigned k = 0; k < lengthCount[len]; ++k, ++code) {
      const unsigned sym = sorted[next++];
      const unsigned reversed = ReverseBits(code, len);
      const unsigned prefix = reversed & (mainSize - 1);
      if (prefix != currentPrefix) {
        // A new sub-table: as wide as the longest code that shares this prefix.
        subBits = len - tableBits;
        int room = 1 << subBits;
        for (unsigned l = len; l <= maxLength; ++l) {
          room -= static_cast<int>(remaining[l]);
          if (room <= 0 || l == maxLength) break;
          room <<= 1;
          ++subBits;
        }
        subStart = nextFree;
        nextFree += 1u << subBits;
        currentPrefix = prefix;
        table[prefix] = (subStart << 16) | kEntrySubTable | (subBits << 8) | tableBits;
        const std::uint32_t subInvalid = MakeEntry(0, kEntryInvalid, subBits, 0);
        for (unsigned i = 0; i < (1u << subBits); ++i) table[subStart + i] = subInvalid;
      }
      const unsigned subLength = len - tableBits;
      const std::uint32_t entry = SymbolEntry(bases[sym], subLength);
      for (unsigned i = reversed >> tableBits; i < (1u << subBits); i += 1u << subLength) {
        table[subStart + i] = entry;
      }
      --remaining[len];
    }
    code <<= 1;
  }
  return BuildResult::Ok;
}

const FixedTables& Fixed() {
  static const std::unique_ptr<const FixedTables> tables = [] {
    auto t = std::make_unique<FixedTables>();
    std::uint8_t lens[288];
    for (unsigned s = 0; s < 288; ++s) lens[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    BuildTable(TableKind::LitLen, lens, 288, t->litLen, t->litLenBits);
    for (unsigned s = 0; s < 32; ++s) lens[s] = 5;
    BuildTable(TableKind::Dist, lens, 32, t->dist, t->distBits);
    return t;
  }();
  return *tables;
}

}  // namespace nq::codecs::inflate_detail
