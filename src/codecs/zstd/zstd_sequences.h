// The sequences section of a compressed Zstandard block and its execution: literal runs from
// the decoded literals, matches from the history, with the three repeat offsets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace nq::codecs {

// One state of a literal-length, match-length or offset table, with the value its code
// stands for: base + extraBits bits.
struct SequenceEntry {
  std::uint32_t base;
  std::uint16_t newState;
  std::uint8_t nbBits;
  std::uint8_t extraBits;
};

struct SequenceTable {
  std::array<SequenceEntry, 512> entries;
  unsigned log = 0;
  bool valid = false;  // a table to repeat exists
};

// What the blocks of one frame hand on to the next.
struct SequenceState {
  SequenceTable literalLengths, offsets, matchLengths;
  std::uint32_t repeat[3] = {1, 4, 8};
  void Reset() {
    literalLengths.valid = offsets.valid = matchLengths.valid = false;
    repeat[0] = 1, repeat[1] = 4, repeat[2] = 8;
  }
};

// Where a block's output goes. The history is the buffer before out, and, once the buffer has
// wrapped, the older part that ends at olderEnd.
struct BlockOutput {
  std::uint8_t* buffer;        // start of the current segment
  std::uint8_t* out;           // next byte to write (advanced by the block)
  std::uint8_t* end;           // the block may not write past this (32 bytes of slack follow)
  const std::uint8_t* olderEnd;  // end of the segment before the wrap (null when none)
  std::size_t olderSize;       // bytes of history there
  std::uint64_t windowSize;    // no match reaches further back
};

// Decodes the sequences section at src and executes it with literals[0..count). The literals
// must be readable 32 bytes past count and past the room for the output (output.end -
// output.out): the runs are copied before their total is checked against count. False when
// the section is damaged or would break the bounds.
bool ExecuteSequences(const std::uint8_t* src, std::size_t size, SequenceState& state,
                      const std::uint8_t* literals, std::size_t count, BlockOutput& output);

}  // namespace nq::codecs
