#include "codecs/zstd/zstd_sequences.h"

#include <algorithm>
#include <cstring>

#include "codecs/zstd/zstd_bitstream.h"
#include "codecs/zstd/zstd_fse.h"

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

unsigned MaxCode(Kind kind) {
  switch (kind) {
    case Kind::kLiteralLength: return kMaxLiteralLengthCode;
    case Kind::kMatchLength: return kMaxMatchLengthCode;
    default: return kMaxOffsetCode;
  }
}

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

bool BuildTable(Kind kind, const FseDistribution& d, SequenceTable& table) {
  std::array<FseEntry, 1u << kMaxFseLog> fse;
  if (!BuildFseTable(d, fse.data())) return false;
  // Each symbol's value once, then a plain copy per state.
  std::array<SequenceEntry, kMaxFseSymbols> values;
  for (unsigned symbol = 0; symbol <= d.maxSymbol; ++symbol) SetValue(kind, symbol, values[symbol]);
  const unsigned size = 1u << d.log;
  for (unsigned i = 0; i < size; ++i) {
    SequenceEntry e = values[fse[i].symbol];
    e.newState = fse[i].newState;
    e.nbBits = fse[i].nbBits;
    table.entries[i] = e;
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
      d.log = 6;
      if (kind == Kind::kMatchLength) norm = kDefaultMatchLengths, count = 53;
      if (kind == Kind::kOffset) norm = kDefaultOffsets, count = 29, d.log = 5;
      std::copy(norm, norm + count, d.norm.begin());
      d.maxSymbol = count - 1;
      return BuildTable(kind, d, table) ? 0 : -1;
    }
    case 1: {  // one symbol for every sequence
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
      const unsigned maxLog = kind == Kind::kOffset ? 8 : 9;
      const std::size_t n = ReadFseDistribution(src, size, MaxCode(kind), maxLog, d);
      if (n == 0 || !BuildTable(kind, d, table)) return -1;
      return static_cast<long>(n);
    }
    default:  // the previous block's table
      return table.valid ? 0 : -1;
  }
}

// 16 bytes through a register: with a source 16 or more bytes back, overlap is harmless.
[[gnu::always_inline]] inline void Copy16(std::uint8_t* dst, const std::uint8_t* src) {
  std::uint8_t v[16];
  std::memcpy(v, src, 16);
  std::memcpy(dst, v, 16);
}

// 8 bytes through a register: source and destination may overlap.
[[gnu::always_inline]] inline void Copy8(std::uint8_t* dst, const std::uint8_t* src) {
  std::uint64_t v;
  std::memcpy(&v, src, 8);
  std::memcpy(dst, &v, 8);
}

// Copies n bytes 16 at a time (the first 16 unconditionally); may write up to 15 bytes past
// dst + n. Most literal runs and matches take the first copy only.
[[gnu::always_inline]] inline void WildCopy16(std::uint8_t* dst, const std::uint8_t* src,
                                              std::size_t n) {
  Copy16(dst, src);
  if (n <= 16) [[likely]] return;
  std::uint8_t* const end = dst + n;
  dst += 16;
  src += 16;
  do {
    Copy16(dst, src);
    dst += 16;
    src += 16;
  } while (dst < end);
}

// A match within the current segment: offset <= op - buffer. Writes up to 15 bytes past
// op + length.
[[gnu::always_inline]] inline void CopyMatch(std::uint8_t* op, std::size_t offset,
                                             std::size_t length) {
  const std::uint8_t* src = op - offset;
  if (offset >= 16) [[likely]] {
    WildCopy16(op, src, length);
    return;
  }
  std::uint8_t* const end = op + length;
  if (offset < 8) {
    // Spread the first 8 bytes so that the source lies 8 or more bytes back (a multiple of
    // the offset), then go on 8 bytes at a time.
    static constexpr int kForward[8] = {0, 1, 2, 1, 4, 4, 4, 4};
    static constexpr int kBack[8] = {0, 0, 0, -1, 0, 1, 2, 3};
    op[0] = src[0];
    op[1] = src[1];
    op[2] = src[2];
    op[3] = src[3];
    src += kForward[offset];
    std::uint32_t four;
    std::memcpy(&four, src, 4);
    std::memcpy(op + 4, &four, 4);
    src -= kBack[offset];
    op += 8;
  }
  for (; op < end; op += 8, src += 8) Copy8(op, src);
}

// A match that is not a plain copy from 16 or more bytes back: close behind op, or in the
// segment before the wrap (src, there) and running on into the current one.
[[gnu::noinline]] void CopyNearOrStraddling(std::uint8_t* op, const std::uint8_t* src,
                                            std::size_t offset, std::size_t length,
                                            std::size_t inSegment) {
  if (offset <= inSegment) {
    CopyMatch(op, offset, length);
  } else if (offset - inSegment >= length) {
    WildCopy16(op, src, length);  // wholly in the older segment, far ahead
  } else {
    // The older segment's end, then on from the buffer's start.
    const std::size_t part = offset - inSegment;
    std::memcpy(op, src, part);
    CopyMatch(op + part, offset, length - part);
  }
}

struct Sequence {
  std::size_t literalLength, matchLength, offset;
};

// Everything the sequence loop keeps between sequences, in one place so that the loop body can
// be compiled twice (with and without BMI2).
struct SequenceRun {
  BackwardBitReader in;
  const SequenceState* tables;  // the three tables sit at fixed places in it: one pointer
  std::size_t llState, ofState, mlState;
  std::size_t rep0, rep1, rep2;
  std::size_t sequences;
  const std::uint8_t* lit;
  const std::uint8_t* litEnd;
  std::uint8_t* op;
  std::uint8_t* buffer;
  std::uint8_t* end;
  const std::uint8_t* olderEnd;
  std::size_t olderSize;
  std::size_t windowLimit;  // the window, capped so that adding to it cannot overflow
};

// Decodes the next sequence; the states move on unless it is the last. An entry's fields are
// loaded where they are used.
[[gnu::always_inline]] inline Sequence DecodeSequence(SequenceRun& r, bool last) {
  const SequenceEntry& ll = r.tables->literalLengths.entries[r.llState];
  const SequenceEntry& of = r.tables->offsets.entries[r.ofState];
  const SequenceEntry& ml = r.tables->matchLengths.entries[r.mlState];
  // A reload leaves 57 bits or more, enough for the offset and match length (at most
  // 31 + 16); the register is refilled again only when what follows (the literal length and
  // the states, at most 16 + 26) is not there.
  r.in.Reload();
  const std::size_t value = of.base + r.in.Read(of.extraBits);
  const std::size_t matchLength = ml.base + r.in.Read(ml.extraBits);
  if (r.in.Available() < ll.extraBits + 26) [[unlikely]] r.in.Reload();
  const std::size_t literalLength = ll.base + r.in.Read(ll.extraBits);
  if (!last) [[likely]] {
    r.llState = ll.newState + r.in.Read(ll.nbBits);
    r.mlState = ml.newState + r.in.Read(ml.nbBits);
    r.ofState = of.newState + r.in.Read(of.nbBits);
  }

  // Values above 3 are new offsets, value - 3: the usual case. Values 1-3 pick a repeat
  // offset, shifted by one after an empty literal run (the fourth choice is the first repeat
  // offset less one; 0 is refused when executed).
  std::size_t offset;
  if (value > 3) [[likely]] {
    offset = value - 3;
    r.rep2 = r.rep1;
    r.rep1 = r.rep0;
  } else {
    const std::size_t which = value - 1 + (literalLength == 0 ? 1 : 0);
    offset = which == 1 ? r.rep1 : which == 2 ? r.rep2 : r.rep0 - (which == 3 ? 1 : 0);
    r.rep2 = which >= 2 ? r.rep1 : r.rep2;
    r.rep1 = which >= 1 ? r.rep0 : r.rep1;
  }
  r.rep0 = offset;
  return Sequence{literalLength, matchLength, offset};
}

// Executes one sequence at r.op; false when it would break a bound (the room left, the
// history or the window). kOlder: the match may reach the segment before the wrap. The
// literals need no test here: they cannot run further than the output, for which their buffer
// has room; their count is checked once, after the last sequence.
template <bool kOlder>
[[gnu::always_inline]] inline bool ExecuteSequence(SequenceRun& r, const Sequence& s) {
  std::uint8_t* op = r.op;
  // Bytes of history behind the match: the segment so far, plus the one before the wrap.
  const std::size_t reach =
      std::min(static_cast<std::size_t>(op - r.buffer) + s.literalLength +
                   (kOlder ? r.olderSize : 0),
               r.windowLimit);
  if ((s.literalLength + s.matchLength > static_cast<std::size_t>(r.end - op)) |
      (s.offset - 1 >= reach)) [[unlikely]] {
    return false;
  }
  WildCopy16(op, r.lit, s.literalLength);
  op += s.literalLength;
  r.lit += s.literalLength;
  const std::size_t length = s.matchLength;
  r.op = op + length;

  if constexpr (!kOlder) {
    CopyMatch(op, s.offset, length);
  } else {
    // A match that starts before op - buffer lies in the segment before the wrap, which ends
    // at buffer + olderSize. Which segment is as good as random: the source is found with a
    // mask, and only matches that straddle the two or lie close behind take another path.
    const auto inSegment = static_cast<std::size_t>(op - r.buffer);
    const std::size_t olderMask = 0 - static_cast<std::size_t>(s.offset > inSegment);
    const std::uint8_t* src = op - s.offset + (r.olderSize & olderMask);
    const std::size_t straddles = olderMask & static_cast<std::size_t>(s.offset - inSegment < length);
    if ((straddles | static_cast<std::size_t>(s.offset < 16)) == 0) [[likely]] {
      // 16 or more bytes back, or far ahead in the older segment: the copy may run ahead
      // (the older segment is followed by the buffer's slack).
      WildCopy16(op, src, length);
    } else {
      CopyNearOrStraddling(op, src, s.offset, length, inSegment);
    }
  }
  return true;
}

// Decoding and execution in step: the history is near (in the cache), nothing to wait for.
// Both loops work on a local copy of the run: the bytes they store could alias it otherwise,
// and it would be reloaded from memory after every copy.
template <bool kOlder>
[[gnu::always_inline]] inline bool RunNearBody(SequenceRun& shared) {
  SequenceRun r = shared;
  for (std::size_t left = r.sequences; left > 1; --left) {
    const Sequence s = DecodeSequence(r, false);
    if (!ExecuteSequence<kOlder>(r, s)) [[unlikely]] return false;
  }
  if (!ExecuteSequence<kOlder>(r, DecodeSequence(r, true))) return false;
  shared = r;
  return true;
}

// Sequences are decoded kAhead ahead of their execution, so that the source of each match can
// be fetched into the cache meanwhile (far matches would stall the copy otherwise).
template <bool kOlder>
[[gnu::always_inline]] inline bool RunFarBody(SequenceRun& shared) {
  SequenceRun r = shared;
  constexpr std::size_t kAhead = 8;
  const std::size_t count = r.sequences;
  std::uintptr_t position = reinterpret_cast<std::uintptr_t>(r.op);  // where the next match goes
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(r.buffer);
  Sequence pending[kAhead];
  for (std::size_t n = 0; n < count + kAhead; ++n) {
    Sequence& slot = pending[n % kAhead];
    if (n >= kAhead && !ExecuteSequence<kOlder>(r, slot)) return false;
    if (n < count) {
      slot = DecodeSequence(r, n + 1 == count);
      position += slot.literalLength;
      std::uintptr_t source = position - slot.offset;
      if constexpr (kOlder) source += source < first ? r.olderSize : 0;
      __builtin_prefetch(reinterpret_cast<const void*>(source));
      position += slot.matchLength;
    }
  }
  shared = r;
  return true;
}

using SequenceLoop = bool (*)(SequenceRun&);

// Indexed by far * 2 + older.
using SequenceLoops = std::array<SequenceLoop, 4>;

template <bool kFar, bool kOlder>
bool RunGeneric(SequenceRun& r) {
  return kFar ? RunFarBody<kOlder>(r) : RunNearBody<kOlder>(r);
}

#if defined(__x86_64__) || defined(__i386__)
// With BMI2 the variable shifts of the bit reader are single instructions.
template <bool kFar, bool kOlder>
__attribute__((target("bmi,bmi2"))) bool RunBmi2(SequenceRun& r) {
  return kFar ? RunFarBody<kOlder>(r) : RunNearBody<kOlder>(r);
}
#endif

SequenceLoops ChooseLoops() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("bmi2") && __builtin_cpu_supports("bmi")) {
    return {RunBmi2<false, false>, RunBmi2<false, true>, RunBmi2<true, false>,
            RunBmi2<true, true>};
  }
#endif
  return {RunGeneric<false, false>, RunGeneric<false, true>, RunGeneric<true, false>,
          RunGeneric<true, true>};
}

// History beyond this is unlikely to be in the cache: matches are fetched ahead. (Text with
// 2 MB of history decodes faster without, with 8 MB faster with.)
constexpr std::size_t kNearHistory = std::size_t{4} << 20;

}  // namespace

bool ExecuteSequences(const std::uint8_t* src, std::size_t size, SequenceState& state,
                      const std::uint8_t* literals, std::size_t count, BlockOutput& output) {
  if (size == 0) return false;
  std::size_t sequences = src[0];
  std::size_t pos = 1;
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
  if (sequences == 0) {
    // Only literals; the section ends here, whichever form gave the 0.
    if (pos != size || count > static_cast<std::size_t>(output.end - output.out)) return false;
    std::memcpy(output.out, literals, count);
    output.out += count;
    return true;
  }

  if (pos >= size) return false;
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

  SequenceRun r;
  if (!r.in.Init(src + pos, size - pos)) return false;
  r.tables = &state;
  r.llState = r.in.Read(state.literalLengths.log);
  r.ofState = r.in.Read(state.offsets.log);
  r.mlState = r.in.Read(state.matchLengths.log);
  r.rep0 = state.repeat[0], r.rep1 = state.repeat[1], r.rep2 = state.repeat[2];
  r.sequences = sequences;
  r.lit = literals;
  r.litEnd = literals + count;
  r.op = output.out;
  r.buffer = output.buffer;
  r.end = output.end;
  r.olderEnd = output.olderEnd;
  r.olderSize = output.olderSize;
  r.windowLimit = static_cast<std::size_t>(
      std::min<std::uint64_t>(output.windowSize, std::uint64_t{1} << 40));

  static const SequenceLoops loops = ChooseLoops();
  const auto inSegment = static_cast<std::size_t>(r.op - r.buffer);
  const bool far = std::min(inSegment + r.olderSize, r.windowLimit) > kNearHistory;
  // Once the segment holds a whole window, no match reaches the one before.
  const bool older = r.olderSize > 0 && inSegment < r.windowLimit;
  if (!loops[(far ? 2 : 0) + (older ? 1 : 0)](r)) return false;
  r.in.Reload();
  if (!r.in.Finished()) return false;
  if (r.lit > r.litEnd) return false;
  // Every offset was checked against the history the buffer holds: it fits 32 bits.
  state.repeat[0] = static_cast<std::uint32_t>(r.rep0);
  state.repeat[1] = static_cast<std::uint32_t>(r.rep1);
  state.repeat[2] = static_cast<std::uint32_t>(r.rep2);

  const auto rest = static_cast<std::size_t>(r.litEnd - r.lit);
  if (rest > static_cast<std::size_t>(r.end - r.op)) return false;
  std::memcpy(r.op, r.lit, rest);
  output.out = r.op + rest;
  return true;
}

}  // namespace nq::codecs
