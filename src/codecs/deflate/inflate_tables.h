// Decode tables of the inflate. One lookup with the next table-bits of input resolves a literal,
// the end of block, or a length or distance base together with its extra-bit count; codes longer
// than the table bits continue in a sub-table.
//
// Entry layout (32 bits):
//   bits 0..7    bits to drop in total: code length plus extra bits (sub-table link: table bits)
//   bits 8..11   code length alone, where the extra bits start (sub-table link: sub-table bits)
//   bits 12..15  kind flags below (none: length or distance with base and extra bits)
//   bits 16..31  literal byte, base value, precode symbol, or sub-table offset
#pragma once

#include <cstddef>
#include <cstdint>

namespace nq::codecs::inflate_detail {

inline constexpr std::uint32_t kEntryLiteral = 0x8000;
inline constexpr std::uint32_t kEntrySubTable = 0x4000;
inline constexpr std::uint32_t kEntryEndOfBlock = 0x2000;
inline constexpr std::uint32_t kEntryInvalid = 0x1000;

inline constexpr unsigned EntryDropBits(std::uint32_t e) {
  return e & 0xFF;
}
inline constexpr unsigned EntryCodeBits(std::uint32_t e) {
  return (e >> 8) & 0xF;
}
inline constexpr unsigned EntryValue(std::uint32_t e) {
  return e >> 16;
}

// Lookup bits of the main tables; codes up to these lengths take one lookup.
inline constexpr unsigned kLitLenTableBits = 11;
inline constexpr unsigned kDistTableBits = 8;
inline constexpr unsigned kPrecodeTableBits = 7;

// A main table plus sub-tables: each sub-table holds at least one symbol and at most
// 2^(15 - table bits) entries, which bounds the space for every code.
inline constexpr std::size_t kLitLenTableSize =
    (1u << kLitLenTableBits) + 288 * (1u << (15 - kLitLenTableBits));
inline constexpr std::size_t kDistTableSize =
    (1u << kDistTableBits) + 32 * (1u << (15 - kDistTableBits));
inline constexpr std::size_t kPrecodeTableSize = 1u << kPrecodeTableBits;

enum class TableKind { Precode, LitLen, Dist };

enum class BuildResult { Ok, OverSubscribed, Incomplete, Empty };

// Builds the table for the code lengths lens[0..count) (each 0..15). tableBits receives the
// lookup bits used: the kind's bits (for the precode, the longest code when that is shorter).
// Incomplete and over-subscribed codes are reported and not built, except a code whose longest
// length is 1 bit, which counts as complete (its missing code decodes as invalid).
BuildResult BuildTable(TableKind kind, const std::uint8_t* lens, unsigned count,
                       std::uint32_t* table, unsigned& tableBits);

// The fixed-code tables, built once on first use.
struct FixedTables {
  std::uint32_t litLen[kLitLenTableSize];
  std::uint32_t dist[kDistTableSize];
  unsigned litLenBits = 0;
  unsigned distBits = 0;
};
const FixedTables& Fixed();

}  // namespace nq::codecs::inflate_detail
