/*
 * Decodes and executes the sequences section of a Zstandard compressed block. ExecuteSequences
 * reads the sequence count and the three mode fields, and ReadTable builds or keeps the
 * literal-length, offset and match-length decoding tables in SequenceState. A backward bit stream
 * then yields one (literal length, offset, match length) triple per sequence. Each triple copies
 * literals from the literals buffer, then a match from earlier output, which may lie in the
 * segment before a wrap (olderEnd, olderSize). Tables and the three repeat offsets persist in
 * SequenceState across blocks; the repeat offsets are written back only when the whole section
 * decodes.
 */
#include "codecs/zstd_sequences.h"

#include <algorithm>
#include <cstring>

#include "codecs/zstd_bitstream.h"
#include "codecs/zstd_fse.h"

namespace nq::codecs {
namespace {

enum class Kind { kLiteralLength, kOffset, kMatchLength };

constexpr unsigned kMaxLiteralLengthCode = 35;
constexpr unsigned kMaxMatchLengthCode = 52;
constexpr unsigned kMaxOffsetCode = 31;

constexpr std::uint32_t kLiteralLengthBase[36] = {
    0,  1,  2,  3,  4,  5,  6,   7,   8,   9,   10,   11,   12,   13,   14,    15,    16,    18,
    20, 22, 24, 28, 32, 40, 48, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
constexpr std::uint8_t kLiteralLengthBits[36] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,
                                                 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3,  3,
                                                 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr std::uint32_t kMatchLengthBase[53] = {
    3,  4,  5,  6,  7,  8,  9,  10, 11, 12,  13,  14,  15,  16,   17,   18,   19,   20,
    21, 22, 23, 24, 25, 26, 27, 28, 29, 30,  31,  32,  33,  34,   35,   37,   39,   41,
    43, 47, 51, 59, 67, 83, 99, 131, 259, 515, 1027, 2051, 4099, 8195, 16387, 32771, 65539};
constexpr std::uint8_t kMatchLengthBits[53] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

constexpr std::int16_t kDefaultLiteralLengths[36] = {4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                                                     2, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,
                                                     2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1};
constexpr std::int16_t kDefaultMatchLengths[53] = {
    1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1,  1,  1,  1,  1,  1,  1,  1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1};
constexpr std::int16_t kDefaultOffsets[29] = {1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1,
                                              1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1};

// The largest code a table of this kind may hold; any kind other than the two length kinds gets
// the offset limit.
unsigned MaxCode(Kind kind) {
  switch (kind) {
    case Kind::kLiteralLength: return kMaxLiteralLengthCode;
    case Kind::kMatchLength: return kMaxMatchLengthCode;
    default: return kMaxOffsetCode;
  }
}

// Turns a decoded code into a base value and the count of extra bits read after it. Literal-length
// code 17 gives base 18 with 1 extra bit, so 18 or 19; offset code c gives base 2^c with c extra
// bits, so code 5 covers 32 to 63.
void SetValue(Kind kind, unsigned code, SequenceEntry& e) {
  switch (kind) {
    case Kind::kLiteralLength:
      e.base = kLiteralLengthBase[code];
      e.extraBits = kLiteralLengthBits[code];
      break;
    case Kind::kMatchLength:
      e.base = kMatchLengthBase[code];
      e.extraBits = kMatchLengthBits[code];
      break;
    case Kind::kOffset:
      e.base = std::uint32_t{1} << code;
      e.extraBits = static_cast<std::uint8_t>(code);
      break;
  }
}

// Builds the FSE state table for the distribution, then stores in each of its 1 << d.log entries
// the next-state base, the state bits to read and the value fields of its symbol; valid lets a
// later block reuse the table in repeat mode.
bool BuildTable(Kind kind, const FseDistribution& d, SequenceTable& table) {
  std::array<FseEntry, 1u << kMaxFseLog> fse;
  if (!BuildFseTable(d, fse.data())) return false;
  const unsigned size = 1u << d.log;
  for (unsigned i = 0; i < size; ++i) {
    SequenceEntry& e = table.entries[i];
    e.newState = fse[i].newState;
    e.nbBits = fse[i].nbBits;
    SetValue(kind, fse[i].symbol, e);
  }
  table.log = d.log;
  table.valid = true;
  return true;
}

// Reads one table by its mode; returns the bytes it took, or -1 when damaged.
long ReadTable(Kind kind, unsigned mode, const std::uint8_t* src, std::size_t size,
               SequenceTable& table) {
  switch (mode) {
    case 0: {  // predefined
      FseDistribution d;
      const std::int16_t* norm = kDefaultLiteralLengths;
      unsigned count = 36;
      // Predefined distributions use accuracy log 6 for both lengths and 5 for offsets, with 36,
      // 53 and 29 symbols.
      d.log = 6;
      if (kind == Kind::kMatchLength) norm = kDefaultMatchLengths, count = 53;
      if (kind == Kind::kOffset) norm = kDefaultOffsets, count = 29, d.log = 5;
      std::copy(norm, norm + count, d.norm.begin());
      d.maxSymbol = count - 1;
      return BuildTable(kind, d, table) ? 0 : -1;
    }
    case 1: {  // one symbol for every sequence
      // The single code must exist for this kind; log 0 makes every state read zero bits, so entry
      // 0 serves each sequence.
      if (size < 1 || src[0] > MaxCode(kind)) return -1;
      SequenceEntry& e = table.entries[0];
      e.newState = 0;
      e.nbBits = 0;
      SetValue(kind, src[0], e);
      table.log = 0;
      table.valid = true;
      return 1;
    }
    case 2: {
      FseDistribution d;
      // Declared distributions are limited to accuracy log 8 for offsets and 9 for lengths; a byte
      // count of 0 from ReadFseDistribution means a damaged header.
      const unsigned maxLog = kind == Kind::kOffset ? 8 : 9;
      const std::size_t n = ReadFseDistribution(src, size, MaxCode(kind), maxLog, d);
      if (n == 0 || !BuildTable(kind, d, table)) return -1;
      return static_cast<long>(n);
    }
    default:  // the previous block's table
      // Repeat mode (3) needs a table left by an earlier block and consumes no bytes.
      return table.valid ? 0 : -1;
  }
}

// Copies 16 bytes at a time; may write up to 15 bytes past dst + n.
inline void WildCopy16(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
  // A do-while, so even n = 0 copies one block of 16 bytes.
  std::uint8_t* const end = dst + n;
  do {
    std::memcpy(dst, src, 16);
    dst += 16;
    src += 16;
  } while (dst < end);
}

// 8 bytes through a register: source and destination may overlap.
inline void Copy8(std::uint8_t* dst, const std::uint8_t* src) {
  std::uint64_t v;
  std::memcpy(&v, src, 8);
  std::memcpy(dst, &v, 8);
}

// A match within the current segment: offset <= op - buffer. Writes up to 15 bytes past
// op + length.
inline void CopyMatch(std::uint8_t* op, std::size_t offset, std::size_t length) {
  const std::uint8_t* src = op - offset;
  std::uint8_t* const end = op + length;
  // From 16 bytes back on, each 16-byte block reads only bytes that are already final, so the wide
  // copy reproduces the overlap correctly.
  if (offset >= 16) {
    WildCopy16(op, src, length);
    return;
  }
  if (offset < 8) {
    // Spread the first 8 bytes so that the source lies 8 or more bytes back (a multiple of
    // the offset), then go on 8 bytes at a time.
    static constexpr int kForward[8] = {0, 1, 2, 1, 4, 4, 4, 4};
    static constexpr int kBack[8] = {0, 0, 0, -1, 0, 1, 2, 3};
    // Byte by byte, so with an offset below 4 a later byte copies one just written.
    op[0] = src[0];
    op[1] = src[1];
    op[2] = src[2];
    op[3] = src[3];
    // Worked for offset 3: the four single-byte copies give ABCA, src moves 1 to op - 2 so the
    // next four bytes are BCAB, giving ABCABCAB; kBack of -1 then leaves src at op - 1, which
    // after op += 8 is 9 bytes back, a multiple of 3. Offsets 1, 2 and 4 end exactly 8 back.
    src += kForward[offset];
    std::uint32_t four;
    std::memcpy(&four, src, 4);
    std::memcpy(op + 4, &four, 4);
    src -= kBack[offset];
    op += 8;
  }
  // With the source at least 8 bytes back, each 8-byte step reads only finished bytes; offsets 8
  // to 15 start here directly.
  for (; op < end; op += 8, src += 8) Copy8(op, src);
}

}  // namespace

bool ExecuteSequences(const std::uint8_t* src, std::size_t size, SequenceState& state,
                      const std::uint8_t* literals, std::size_t count, BlockOutput& output) {
  // An empty section has not even a count byte and fails.
  if (size == 0) return false;
  std::size_t sequences = src[0];
  std::size_t pos = 1;
  // A first byte below 128 is the count itself; 0x85 0x20 gives ((0x85 - 128) << 8) + 0x20 = 1312
  // in two bytes, and 0xFF 0x10 0x02 gives 0x10 + 0x200 + 0x7F00 = 0x8110 in three.
  if (sequences >= 128) {
    if (sequences < 255) {
      if (size < 2) return false;
      sequences = ((sequences - 128) << 8) + src[1];
      pos = 2;
    } else {
      if (size < 3) return false;
      sequences = src[1] + (std::size_t{src[2]} << 8) + 0x7F00;
      pos = 3;
    }
  }
  std::uint8_t* op = output.out;
  const std::uint8_t* lit = literals;
  const std::uint8_t* const litEnd = literals + count;
  if (sequences == 0) {
    // Only literals; the section ends here, whichever form gave the 0.
    if (pos != size || count > static_cast<std::size_t>(output.end - op)) return false;
    std::memcpy(op, lit, count);
    output.out = op + count;
    return true;
  }

  if (pos >= size) return false;
  // The modes byte holds the literal-length mode in bits 7-6, offsets in 5-4 and match lengths in
  // 3-2, and bits 1-0 must be zero; tables are read in that order, each advancing pos by the bytes
  // it consumed.
  const unsigned modes = src[pos++];
  if (modes & 3) return false;
  const long llBytes = ReadTable(Kind::kLiteralLength, modes >> 6, src + pos, size - pos,
                                 state.literalLengths);
  if (llBytes < 0) return false;
  pos += static_cast<std::size_t>(llBytes);
  const long ofBytes =
      ReadTable(Kind::kOffset, (modes >> 4) & 3, src + pos, size - pos, state.offsets);
  if (ofBytes < 0) return false;
  pos += static_cast<std::size_t>(ofBytes);
  const long mlBytes =
      ReadTable(Kind::kMatchLength, (modes >> 2) & 3, src + pos, size - pos, state.matchLengths);
  if (mlBytes < 0) return false;
  pos += static_cast<std::size_t>(mlBytes);

  BackwardBitReader in;
  // The rest of the section is the bit stream, read from its end backwards; the initial states
  // come first, literal length, offset, then match length.
  if (!in.Init(src + pos, size - pos)) return false;
  const SequenceEntry* const llTable = state.literalLengths.entries.data();
  const SequenceEntry* const ofTable = state.offsets.entries.data();
  const SequenceEntry* const mlTable = state.matchLengths.entries.data();
  unsigned llState = static_cast<unsigned>(in.Read(state.literalLengths.log));
  unsigned ofState = static_cast<unsigned>(in.Read(state.offsets.log));
  unsigned mlState = static_cast<unsigned>(in.Read(state.matchLengths.log));

  // Repeat offsets are worked on in locals and stored back only after the whole section checks
  // out, so a damaged block leaves state.repeat unchanged.
  std::uint32_t rep0 = state.repeat[0], rep1 = state.repeat[1], rep2 = state.repeat[2];
  std::uint8_t* const buffer = output.buffer;
  std::uint8_t* const end = output.end;
  const std::uint64_t windowSize = output.windowSize;
  // A repeat offset that becomes 0 is noted here and fails the section only after the loop.
  bool badOffset = false;

  // Sequences are decoded kAhead ahead of their execution, so that the source of each match
  // can be fetched into the cache meanwhile (far matches would stall the copy otherwise).
  struct Sequence {
    std::size_t literalLength, matchLength;
    std::uint32_t offset;
  };
  constexpr std::size_t kAhead = 8;
  // The address where each match will be written, kept ahead of op so decode can prefetch a match
  // source before its copy runs.
  std::uintptr_t position = reinterpret_cast<std::uintptr_t>(op);  // where the next match goes
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(buffer);
  const auto decode = [&](std::size_t n) {
    const SequenceEntry ll = llTable[llState];
    const SequenceEntry of = ofTable[ofState];
    const SequenceEntry ml = mlTable[mlState];
    // At most 31 + 16 + 16 extra bits, then 9 + 9 + 8 state bits: the register is refilled
    // only when what comes next might not fit.
    in.Ensure(31 + 16);
    // The stream is consumed in a fixed order: offset, match-length and literal-length extra bits,
    // then the literal-length, match-length and offset states; reordering these reads misreads
    // every later sequence.
    std::uint32_t offset = of.base + static_cast<std::uint32_t>(in.Read(of.extraBits));
    const std::size_t matchLength = ml.base + static_cast<std::size_t>(in.Read(ml.extraBits));
    in.Ensure(16);
    const std::size_t literalLength = ll.base + static_cast<std::size_t>(in.Read(ll.extraBits));
    // The last sequence reads no state bits, so the stream can end right after its extra bits.
    if (n + 1 < sequences) {
      in.Ensure(9 + 9 + 8);
      llState = ll.newState + static_cast<unsigned>(in.Read(ll.nbBits));
      mlState = ml.newState + static_cast<unsigned>(in.Read(ml.nbBits));
      ofState = of.newState + static_cast<unsigned>(in.Read(of.nbBits));
    }

    // Offset values 1-3 pick a repeat offset (shifted by one after an empty literal run).
    if (of.extraBits > 1) {
      // More than 1 extra bit means offset code 2 or above, a value of at least 4; value 10, for
      // example, gives offset 7 and becomes the newest repeat offset.
      offset -= 3;
      rep2 = rep1, rep1 = rep0, rep0 = offset;
    } else {
      // Value 1 after a literal run keeps rep0 (which 0); value 1 after an empty run takes rep1;
      // value 3 after an empty run takes rep0 - 1.
      const unsigned which = offset - 1 + (literalLength == 0 ? 1 : 0);
      if (which == 1) {
        offset = rep1;
        rep1 = rep0, rep0 = offset;
      } else if (which == 2) {
        offset = rep2;
        rep2 = rep1, rep1 = rep0, rep0 = offset;
      } else if (which == 3) {
        offset = rep0 - 1;
        badOffset |= offset == 0;
        rep2 = rep1, rep1 = rep0, rep0 = offset;
      } else {
        offset = rep0;
      }
    }
    position += literalLength;
    // Prefetch only when the source lies in the current buffer; sources before it, in the older
    // segment or out of range, are not fetched.
    if (position - offset >= first) __builtin_prefetch(reinterpret_cast<const void*>(position - offset));
    position += matchLength;
    return Sequence{literalLength, matchLength, offset};
  };

  // One loop, one call of decode (which keeps it inlined): the sequence in a slot runs, then
  // the slot takes the sequence kAhead further on.
  Sequence pending[kAhead];
  // With sequences = 3: n = 0 to 2 decode into slots 0 to 2, n = 3 to 7 do nothing, and n = 8 to
  // 10 execute slots 0 to 2, each kAhead iterations after it was filled.
  for (std::size_t n = 0; n < sequences + kAhead; ++n) {
    Sequence& slot = pending[n % kAhead];
    if (n >= kAhead) {
      // The literals must still be available and the output must have room for literals plus match
      // before anything of the sequence is written.
      if (slot.literalLength > static_cast<std::size_t>(litEnd - lit) ||
          slot.literalLength + slot.matchLength > static_cast<std::size_t>(end - op)) {
        return false;
      }
      WildCopy16(op, lit, slot.literalLength);
      op += slot.literalLength;
      lit += slot.literalLength;

      const std::size_t offset = slot.offset;
      const auto inSegment = static_cast<std::size_t>(op - buffer);
      // An offset of 0, beyond the window, or beyond all output held in both segments fails the
      // section.
      if (offset > windowSize || offset > inSegment + output.olderSize || offset == 0) {
        return false;
      }
      std::size_t length = slot.matchLength;
      if (offset > inSegment) {
        // The match starts in the segment before the wrap.
        const std::size_t back = offset - inSegment;
        const std::size_t part = std::min(back, length);
        // When length remains after this part, op - buffer now equals offset, so CopyMatch's
        // precondition offset <= op - buffer holds.
        std::memcpy(op, output.olderEnd - back, part);
        op += part;
        length -= part;
      }
      if (length > 0) {
        CopyMatch(op, offset, length);
        op += length;
      }
    }
    if (n < sequences) slot = decode(n);
  }
  // Checked only here, once every sequence has been copied.
  if (badOffset) return false;
  // After a last reload the bit stream must report Finished; otherwise the section is rejected and
  // the repeat offsets stay as they were.
  in.Reload();
  if (!in.Finished()) return false;
  state.repeat[0] = rep0, state.repeat[1] = rep1, state.repeat[2] = rep2;

  // Literals left after the last sequence are appended as a final run.
  const auto rest = static_cast<std::size_t>(litEnd - lit);
  if (rest > static_cast<std::size_t>(end - op)) return false;
  std::memcpy(op, lit, rest);
  output.out = op + rest;
  return true;
}

}  // namespace nq::codecs
