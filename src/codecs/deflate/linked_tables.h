// Canonical Huffman decoding tables over code lengths, shared by Deflate64 and explode.
//
// A table is one array: a root table of 2^LookupBits entries indexed by the next bits of the
// input (least significant first), followed by the sub-tables for longer codes. Each entry
// packs three fields into 32 bits:
//   Bits  (bits 0..7)   input bits the entry accounts for at its level
//   Extra (bits 8..15)  a marker relative to the marker base (32 for Deflate64, 16 for explode):
//                         base       literal, Value = the byte (any simple symbol)
//                         base - 1   end of block
//                         0..16      a length or distance: Value = base, Extra = extra bits
//                         base + k   link to a sub-table of k bits at index Value
//                         99         no code reaches this entry
//   Value (bits 16..31)
#pragma once

#include <cstdint>
#include <vector>

namespace nq::codecs {

inline constexpr unsigned kInvalidMarker = 99;
inline constexpr unsigned kDeflate64MarkerBase = 32;
inline constexpr unsigned kExplodeMarkerBase = 16;

struct LinkedTable {
  std::vector<std::uint32_t> Entries;  // empty when no symbol has a code
  unsigned LookupBits = 0;

  bool Empty() const { return Entries.empty(); }
};

inline unsigned EntryBits(std::uint32_t entry) { return entry & 0xFF; }
inline unsigned EntryExtra(std::uint32_t entry) { return (entry >> 8) & 0xFF; }
inline unsigned EntryValue(std::uint32_t entry) { return entry >> 16; }
inline std::uint32_t MakeEntry(unsigned bits, unsigned extra, unsigned value) {
  return static_cast<std::uint32_t>(bits | (extra << 8) | (value << 16));
}

// Result codes of BuildLinkedTables.
inline constexpr int kTableComplete = 0;
inline constexpr int kTableIncomplete = 1;  // code space left over and a code longer than 1 bit
inline constexpr int kTableBadInput = 2;    // a length above 16 or an over-subscribed code
inline constexpr int kTableNoMemory = 3;

// Builds the table of n code lengths (0 = symbol unused). Symbols below `simple` stand for
// themselves (symbol 256 is the end of block when simple > 256); symbol i >= simple decodes to
// bases[i - simple] with extras[i - simple] extra bits (an extra of 99 marks a symbol that is
// not allowed). lookupBits asks for a root size and returns the one used: it is clamped to the
// shortest and longest code. An incomplete code still gets its table.
int BuildLinkedTables(const std::uint8_t* lengths, unsigned n, unsigned simple,
                      const std::uint16_t* bases, const std::uint8_t* extras, unsigned markerBase,
                      unsigned& lookupBits, LinkedTable& table);

void FreeLinkedTables(LinkedTable& table);

// A table whose every lookup is invalid, for a code without symbols.
LinkedTable InvalidLinkedTable();

}  // namespace nq::codecs
