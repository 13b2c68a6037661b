#include "codecs/deflate/linked_tables.h"

#include <algorithm>
#include <array>
#include <new>

namespace nq::codecs {
namespace {

constexpr unsigned kMaxCodeLength = 16;

std::uint32_t SymbolEntry(unsigned symbol, unsigned bits, unsigned simple,
                          const std::uint16_t* bases, const std::uint8_t* extras,
                          unsigned markerBase) {
  if (symbol < simple) {
    if (symbol == 256 && simple > 256) return MakeEntry(bits, markerBase - 1, 0);
    return MakeEntry(bits, markerBase, symbol);
  }
  if (!bases || !extras) return MakeEntry(bits, kInvalidMarker, 0);
  return MakeEntry(bits, extras[symbol - simple], bases[symbol - simple]);
}

}  // namespace

LinkedTable InvalidLinkedTable() {
  LinkedTable table;
  table.Entries.assign(1, MakeEntry(0, kInvalidMarker, 0));
  return table;
}

void FreeLinkedTables(LinkedTable& table) {
  table.Entries.clear();
  table.Entries.shrink_to_fit();
  table.LookupBits = 0;
}

int BuildLinkedTables(const std::uint8_t* lengths, unsigned n, unsigned simple,
                      const std::uint16_t* bases, const std::uint8_t* extras, unsigned markerBase,
                      unsigned& lookupBits, LinkedTable& table) {
  table.Entries.clear();  // keeps its memory for the next block
  table.LookupBits = 0;
  std::array<unsigned, kMaxCodeLength + 1> count{};
  for (unsigned i = 0; i < n; ++i) {
    if (lengths[i] > kMaxCodeLength) return kTableBadInput;
    ++count[lengths[i]];
  }
  unsigned longest = kMaxCodeLength;
  while (longest > 0 && count[longest] == 0) --longest;
  if (longest == 0) {
    lookupBits = 0;
    return kTableComplete;
  }
  unsigned shortest = 1;
  while (count[shortest] == 0) ++shortest;
  const unsigned root = std::clamp(lookupBits, shortest, longest);
  lookupBits = root;

  // Kraft sum: over-subscription is fatal, left-over code space makes the code incomplete.
  int left = 1;
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
    left <<= 1;
    left -= static_cast<int>(count[len]);
    if (left < 0) return kTableBadInput;
  }

  // Symbols in canonical order: by length, then by symbol.
  std::array<unsigned, kMaxCodeLength + 2> offset{};
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) offset[len + 1] = offset[len] + count[len];
  std::vector<std::uint16_t> sorted;
  try {
    sorted.resize(offset[kMaxCodeLength + 1]);
    table.Entries.assign(std::size_t{1} << root, MakeEntry(root, kInvalidMarker, 0));
  } catch (const std::bad_alloc&) {
    FreeLinkedTables(table);
    return kTableNoMemory;
  }
  for (unsigned i = 0; i < n; ++i) {
    if (lengths[i] != 0) sorted[offset[lengths[i]]++] = static_cast<std::uint16_t>(i);
  }

  // Walk the codes in canonical order with their bits reversed (the input is read least
  // significant bit first), filling every entry each code reaches; a code longer than the
  // root goes to the sub-table of its low root bits, made as small as the codes left allow.
  std::uint32_t code = 0;  // the current code, bit-reversed
  std::size_t current = 0;  // index of the table being filled
  unsigned currentBits = root;
  unsigned drop = 0;  // bits handled by the root table once in sub-tables
  const std::uint32_t rootMask = (std::uint32_t{1} << root) - 1;
  std::uint32_t low = ~std::uint32_t{0};
  unsigned len = shortest;
  std::size_t next = 0;
  try {
    for (std::size_t k = 0;;) {
      const unsigned symbol = sorted[k];
      const std::uint32_t entry =
          SymbolEntry(symbol, len - drop, simple, bases, extras, markerBase);
      const std::uint32_t step = std::uint32_t{1} << (len - drop);
      for (std::uint32_t fill = std::uint32_t{1} << currentBits; fill != 0;) {
        fill -= step;
        table.Entries[current + (code >> drop) + fill] = entry;
      }
      // Next code: increment the reversed code.
      std::uint32_t inc = std::uint32_t{1} << (len - 1);
      while (code & inc) inc >>= 1;
      code = inc ? (code & (inc - 1)) + inc : 0;

      ++k;
      if (--count[len] == 0) {
        if (len == longest) break;
        len = lengths[sorted[k]];
      }
      if (len > root && (code & rootMask) != low) {
        if (drop == 0) drop = root;
        next = (next == 0 ? std::size_t{1} << root : next + (std::size_t{1} << currentBits));
        currentBits = len - drop;
        int room = 1 << currentBits;
        while (currentBits + drop < longest) {
          room -= static_cast<int>(count[currentBits + drop]);
          if (room <= 0) break;
          ++currentBits;
          room <<= 1;
        }
        if (next + (std::size_t{1} << currentBits) > 0xFFFF) {
          // A link holds its sub-table's index in 16 bits.
          FreeLinkedTables(table);
          return kTableBadInput;
        }
        table.Entries.resize(next + (std::size_t{1} << currentBits),
                             MakeEntry(currentBits, kInvalidMarker, 0));
        current = next;
        low = code & rootMask;
        table.Entries[low] = MakeEntry(root, markerBase + currentBits, static_cast<unsigned>(next));
      }
    }
  } catch (const std::bad_alloc&) {
    FreeLinkedTables(table);
    return kTableNoMemory;
  }
  table.LookupBits = root;
  return left > 0 && longest > 1 ? kTableIncomplete : kTableComplete;
}

}  // namespace nq::codecs
