#include "codecs/deflate/inflate.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "codecs/deflate/inflate_tables.h"

namespace nq::codecs {

using namespace inflate_detail;

namespace {

enum class Mode {
  Header,        // block header: last flag and type
  StoredHeader,  // stored block length and its complement
  Stored,        // copying a stored block
  TableHeader,   // HLIT, HDIST, HCLEN
  CodeLens,      // the code-length code's lengths
  Lens,          // literal/length and distance code lengths
  Len,           // next literal/length code
  LenExt,        // extra bits of a length
  Dist,          // next distance code
  DistExt,       // extra bits of a distance
  Match,         // copying a match
  Lit,           // writing a literal
  Done,          // after the last block
  Bad            // corrupt data; sticky
};

constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                               11, 4,  12, 3, 13, 2, 14, 1, 15};

// Room that one fast-loop step may write: two literals, or a literal and the longest match,
// plus the overshoot of word-sized copies.
constexpr std::ptrdiff_t kFastOutRoom = 2 + 258 + 32;
// Bytes after the window that word-sized copies out of it may read.
constexpr std::uint32_t kWindowSlack = 16;
// Input that one fast-loop step may read: two 8-byte refills.
constexpr std::ptrdiff_t kFastInRoom = 16;

[[gnu::always_inline]] inline std::uint64_t Load64Le(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

[[gnu::always_inline]] inline std::uint64_t LowBits(std::uint64_t v, unsigned n) {
  return v & ((std::uint64_t{1} << n) - 1);
}

}  // namespace

struct InflateState {
  Mode mode = Mode::Header;
  bool last = false;
  std::uint32_t windowSize = 0;
  std::uint32_t windowHave = 0;  // valid bytes in the window
  std::uint32_t windowNext = 0;  // where the next byte goes
  std::unique_ptr<std::uint8_t[]> window;

  std::uint64_t bitBuf = 0;
  unsigned bitCount = 0;
  std::int64_t bitBase = 0;  // the bit position when TotalIn and bitCount are both 0

  std::int64_t stopBit = -1;  // stop at a block header from this bit on
  bool stopAfterHeader = false;
  const std::atomic<bool>* stopRequest = nullptr;  // stop at a block header once set
  bool stopBeforeFinal = false;
  std::int64_t boundaryBit = -1;  // the last block header reached
  std::int64_t boundaryOut = 0;   // TotalOut there

  std::uint32_t length = 0;  // stored bytes left, match length, or the pending literal
  std::uint32_t distance = 0;
  unsigned extra = 0;

  unsigned nlen = 0, ndist = 0, ncode = 0, have = 0;
  std::uint8_t lens[320] = {};

  const std::uint32_t* litLen = nullptr;
  const std::uint32_t* dist = nullptr;
  unsigned litLenBits = 0, distBits = 0;
  unsigned precodeBits = 0;
  // Left uninitialised (about 45 KB per entry): every lookup reads an entry its table build
  // wrote.
  std::uint32_t litLenTable[kLitLenTableSize];
  std::uint32_t distTable[kDistTableSize];
  std::uint32_t precodeTable[kPrecodeTableSize];
};

namespace {

struct Cursor {
  const std::uint8_t* in;
  const std::uint8_t* inEnd;
  std::uint8_t* out;
  std::uint8_t* outStart;  // this call's first output byte: older history is in the window
  std::uint8_t* outEnd;
  std::uint64_t bitBuf;
  unsigned bitCount;
};

// A match that reaches back past this call's output into the window.
std::uint8_t* CopyFromWindow(const InflateState& s, std::uint8_t* out, const std::uint8_t* outStart,
                             std::uint32_t distance, std::uint32_t length) {
  const std::uint32_t back = distance - static_cast<std::uint32_t>(out - outStart);
  const std::uint32_t fromWindow = std::min(back, length);
  const std::uint32_t from = (s.windowNext - back) & (s.windowSize - 1);
  // The window part lies in one or two runs of the circular window; it never overlaps out.
  const std::uint32_t firstRun = std::min(fromWindow, s.windowSize - from);
  std::memcpy(out, s.window.get() + from, firstRun);
  std::memcpy(out + firstRun, s.window.get(), fromWindow - firstRun);
  out += fromWindow;
  length -= fromWindow;
  const std::uint8_t* src = outStart;
  while (length-- > 0) *out++ = *src++;
  return out;
}

[[gnu::always_inline]] inline void CopyMatch(std::uint8_t* out, std::uint32_t distance,
                                             std::uint32_t length) {
  std::uint8_t* dst = out;
  const std::uint8_t* src = out - distance;
  std::uint8_t* const end = out + length;
  if (distance >= 16) {
    // Two unconditional copies cover most matches without a loop branch.
    std::memcpy(dst, src, 16);
    std::memcpy(dst + 16, src + 16, 16);
    dst += 32;
    src += 32;
    while (dst < end) {
      std::memcpy(dst, src, 16);
      dst += 16;
      src += 16;
    }
  } else if (distance >= 8) {
    std::memcpy(dst, src, 8);
    std::memcpy(dst + 8, src + 8, 8);
    dst += 16;
    src += 16;
    while (dst < end) {
      std::memcpy(dst, src, 8);
      dst += 8;
      src += 8;
    }
  } else if (distance == 1) {
    const std::uint64_t v = 0x0101010101010101ull * *src;
    do {
      std::memcpy(dst, &v, 8);
      dst += 8;
    } while (dst < end);
  } else {
    // Each word taken from distance back adds distance good bytes (the rest is rewritten by
    // the next one); once at least 8 are down, whole words follow from that far back.
    std::uint64_t v;
    do {
      std::memcpy(&v, src, 8);
      std::memcpy(dst, &v, 8);
      dst += distance;
      src += distance;
    } while (dst - out < 8);
    src = out;
    while (dst < end) {
      std::memcpy(dst, src, 8);
      dst += 8;
      src += 8;
    }
  }
}

// The fast loop: runs while there is room for a whole step of input and output, with the bit
// buffer refilled a word at a time. Leaves at a symbol boundary; sets the mode at the end of
// the block or on corrupt data.
[[gnu::always_inline]] inline void DecodeFastBody(InflateState& s, Cursor& c) {
  const std::uint8_t* in = c.in;
  std::uint8_t* out = c.out;
  std::uint64_t bb = c.bitBuf;
  unsigned bc = c.bitCount;
  const std::uint8_t* const inLimit = c.inEnd - kFastInRoom;
  std::uint8_t* const outLimit = c.outEnd - kFastOutRoom;
  std::uint8_t* const outStart = c.outStart;
  const std::uint32_t* const lit = s.litLen;
  const std::uint32_t* const dist = s.dist;
  // Literal/length and distance tables always use their full lookup bits.
  constexpr std::uint64_t litMask = (std::uint64_t{1} << kLitLenTableBits) - 1;
  constexpr std::uint64_t distMask = (std::uint64_t{1} << kDistTableBits) - 1;
  const std::uint32_t windowHave = s.windowHave;

  // Only the low six bits of bc count: an entry is dropped by subtracting the whole entry
  // (its low byte is the bit count), which saves extracting the field on every symbol.
#define NQ_REFILL()                \
  bb |= Load64Le(in) << (bc & 63); \
  in += ((63 - bc) & 63) >> 3;     \
  bc |= 56
#define NQ_DROP(e) \
  bb >>= (e)&63;   \
  bc -= (e)
  // Each step starts with a refilled buffer (at least 56 bits) and the main-table entry of the
  // next code already looked up, so the lookup overlaps the previous step's copy.
  if (in < inLimit && out < outLimit) {
    NQ_REFILL();
    std::uint32_t e = lit[bb & litMask];
    for (;;) {
      if (e & kEntryLiteral) {
        // Main-table literals are at most 11 bits: three fit in one refill.
        NQ_DROP(e);
        *out++ = static_cast<std::uint8_t>(EntryValue(e));
        e = lit[bb & litMask];
        if (e & kEntryLiteral) {
          NQ_DROP(e);
          *out++ = static_cast<std::uint8_t>(EntryValue(e));
          e = lit[bb & litMask];
          if (e & kEntryLiteral) {
            NQ_DROP(e);
            *out++ = static_cast<std::uint8_t>(EntryValue(e));
            if (in >= inLimit || out >= outLimit) break;
            NQ_REFILL();
            e = lit[bb & litMask];
            continue;
          }
        }
        NQ_REFILL();  // the low bits, and so the entry, stay as they are
      }
      if (e & (kEntrySubTable | kEntryEndOfBlock | kEntryInvalid)) [[unlikely]] {
        if (e & kEntrySubTable) {
          NQ_DROP(e);
          e = lit[EntryValue(e) + (bb & ((std::uint64_t{1} << EntryCodeBits(e)) - 1))];
          if (e & kEntryLiteral) {
            NQ_DROP(e);
            *out++ = static_cast<std::uint8_t>(EntryValue(e));
            if (in >= inLimit || out >= outLimit) break;
            NQ_REFILL();
            e = lit[bb & litMask];
            continue;
          }
        }
        if (e & kEntryInvalid) {
          s.mode = Mode::Bad;
          break;
        }
        if (e & kEntryEndOfBlock) {
          NQ_DROP(e);
          s.mode = s.last ? Mode::Done : Mode::Header;
          break;
        }
      }
      const std::uint32_t length =
          EntryValue(e) +
          static_cast<std::uint32_t>(LowBits(bb, EntryDropBits(e)) >> EntryCodeBits(e));
      NQ_DROP(e);
      std::uint32_t d = dist[bb & distMask];
      if (d & (kEntrySubTable | kEntryInvalid)) [[unlikely]] {
        if (d & kEntrySubTable) {
          NQ_DROP(d);
          d = dist[EntryValue(d) + (bb & ((std::uint64_t{1} << EntryCodeBits(d)) - 1))];
        }
        if (d & kEntryInvalid) {
          s.mode = Mode::Bad;
          break;
        }
      }
      const std::uint32_t distance =
          EntryValue(d) +
          static_cast<std::uint32_t>(LowBits(bb, EntryDropBits(d)) >> EntryCodeBits(d));
      NQ_DROP(d);
      NQ_REFILL();
      e = lit[bb & litMask];
      const auto produced = static_cast<std::uint32_t>(out - outStart);
      if (distance > produced) [[unlikely]] {
        if (distance - produced > windowHave) {
          s.mode = Mode::Bad;  // reaches back before the start of the data
          break;
        }
        const std::uint32_t back = distance - produced;
        const std::uint32_t from = (s.windowNext - back) & (s.windowSize - 1);
        if (back >= length && from + length <= s.windowSize) {
          // The usual case when output comes in pieces: the whole match lies in one run of
          // the window (which has slack after its end for the 16-byte copies).
          const std::uint8_t* src = s.window.get() + from;
          std::uint8_t* dst = out;
          std::uint8_t* const end = out + length;
          do {
            std::memcpy(dst, src, 16);
            dst += 16;
            src += 16;
          } while (dst < end);
          out = end;
        } else {
          out = CopyFromWindow(s, out, outStart, distance, length);
        }
      } else {
        CopyMatch(out, distance, length);
        out += length;
      }
      if (in >= inLimit || out >= outLimit) break;
    }
  }
#undef NQ_REFILL
#undef NQ_DROP
  // Bits above the count may hold input that is counted again on the next load; clear them so
  // the slow path can keep OR-ing bytes in.
  c.in = in;
  c.out = out;
  bc &= 63;
  c.bitBuf = LowBits(bb, bc);
  c.bitCount = bc;
}

// The same loop compiled twice: with BMI2 the variable shifts and masks of the bit buffer are
// single instructions, which pays off on every symbol.
void DecodeFastGeneric(InflateState& s, Cursor& c) {
  DecodeFastBody(s, c);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("bmi,bmi2"))) void DecodeFastBmi2(InflateState& s, Cursor& c) {
  DecodeFastBody(s, c);
}
#endif

using FastDecoder = void (*)(InflateState&, Cursor&);

FastDecoder ChooseFastDecoder() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("bmi2") && __builtin_cpu_supports("bmi")) return DecodeFastBmi2;
#endif
  return DecodeFastGeneric;
}

void DecodeFast(InflateState& s, Cursor& c) {
  static const FastDecoder decoder = ChooseFastDecoder();
  decoder(s, c);
}

// Appends this call's output to the window (the last 32 KB of history).
void UpdateWindow(InflateState& s, const std::uint8_t* data, std::size_t n) {
  if (n == 0) return;
  const std::uint32_t size = s.windowSize;
  if (n >= size) {
    std::memcpy(s.window.get(), data + n - size, size);
    s.windowNext = 0;
    s.windowHave = size;
    return;
  }
  const auto count = static_cast<std::uint32_t>(n);
  const std::uint32_t first = std::min(count, size - s.windowNext);
  std::memcpy(s.window.get() + s.windowNext, data, first);
  std::memcpy(s.window.get(), data + first, count - first);
  s.windowNext = (s.windowNext + count) & (size - 1);
  s.windowHave = std::min(size, s.windowHave + count);
}

// Code length symbols 16-18 repeat the previous length or a zero; their repeat count follows
// in this many bits.
unsigned RepeatBits(unsigned sym) {
  return sym == 16 ? 2 : sym == 17 ? 3 : 7;
}

// Appends the lengths that symbol sym (16-18) with repeat bits `extra` stands for; false when
// there is no previous length to repeat or they would run past the total.
bool RepeatLength(std::uint8_t* lens, unsigned& have, unsigned total, unsigned sym,
                  std::uint64_t extra) {
  const unsigned repeat = static_cast<unsigned>(extra) + (sym == 18 ? 11 : 3);
  if ((sym == 16 && have == 0) || have + repeat > total) return false;
  const std::uint8_t value = sym == 16 ? lens[have - 1] : 0;
  std::fill_n(lens + have, repeat, value);
  have += repeat;
  return true;
}

bool UsableCode(BuildResult r) {
  return r == BuildResult::Ok;
}

}  // namespace

InflateStream::InflateStream() = default;
InflateStream::~InflateStream() = default;

int InflateInit(InflateStream& strm, int windowBits, int checkValue) {
  if (checkValue != kInflateCheckValue) return irVersionError;
  strm.State.reset();
  if (windowBits >= 0) return irStreamError;  // zlib-wrapped data is not supported
  windowBits = -windowBits;
  if (windowBits < 8 || windowBits > 15) return irStreamError;
  try {
    // Not zeroed: only bytes written before are read back (the slack only feeds copies that
    // later output overwrites).
    auto state = std::make_unique_for_overwrite<InflateState>();
    state->windowSize = 1u << windowBits;
    state->window = std::make_unique_for_overwrite<std::uint8_t[]>(state->windowSize + kWindowSlack);
    strm.State = std::move(state);
  } catch (const std::bad_alloc&) {
    return irMemError;
  }
  return InflateReset(strm);
}

int InflateReset(InflateStream& strm) {
  if (!strm.State) return irStreamError;
  InflateState& s = *strm.State;
  strm.TotalIn = 0;
  strm.TotalOut = 0;
  s.mode = Mode::Header;
  s.last = false;
  s.windowHave = 0;
  s.windowNext = 0;
  s.bitBuf = 0;
  s.bitCount = 0;
  s.length = s.distance = 0;
  s.extra = 0;
  s.litLen = s.dist = nullptr;
  s.bitBase = 0;
  s.stopBit = -1;
  s.stopAfterHeader = false;
  s.stopRequest = nullptr;
  s.stopBeforeFinal = false;
  s.boundaryBit = -1;
  s.boundaryOut = 0;
  return irOk;
}

int InflateStartAt(InflateStream& strm, std::int64_t bit, std::uint8_t firstByte,
                   const std::uint8_t* history, std::size_t historySize) {
  const int r = InflateReset(strm);
  if (r != irOk || bit < 0) return r == irOk ? irStreamError : r;
  InflateState& s = *strm.State;
  const unsigned skip = static_cast<unsigned>(bit & 7);
  s.bitBuf = firstByte >> skip;
  s.bitCount = 8 - skip;
  s.bitBase = (bit - skip) + 8;
  const std::size_t keep = std::min<std::size_t>(historySize, s.windowSize);
  if (keep > 0) std::memcpy(s.window.get(), history + historySize - keep, keep);
  s.windowHave = static_cast<std::uint32_t>(keep);
  s.windowNext = static_cast<std::uint32_t>(keep) & (s.windowSize - 1);
  return irOk;
}

void InflateStopAt(InflateStream& strm, std::int64_t bit, bool afterHeader) {
  if (!strm.State) return;
  strm.State->stopBit = bit;
  strm.State->stopAfterHeader = afterHeader;
}

void InflateEndAtBoundaries(InflateStream& strm, const std::atomic<bool>* request, bool beforeFinal) {
  if (!strm.State) return;
  strm.State->stopRequest = request;
  strm.State->stopBeforeFinal = beforeFinal;
}

InflateBoundary InflateLastBoundary(const InflateStream& strm) {
  if (!strm.State) return {};
  return {strm.State->boundaryBit, strm.State->boundaryOut};
}

std::int64_t InflateBitPosition(const InflateStream& strm) {
  if (!strm.State) return 0;
  return strm.State->bitBase + strm.TotalIn * 8 - strm.State->bitCount;
}

std::size_t InflateHistory(const InflateStream& strm, std::uint8_t* dest) {
  if (!strm.State) return 0;
  const InflateState& s = *strm.State;
  if (s.windowHave < s.windowSize) {
    std::memcpy(dest, s.window.get(), s.windowHave);  // not yet wrapped: it starts at 0
    return s.windowHave;
  }
  std::memcpy(dest, s.window.get() + s.windowNext, s.windowSize - s.windowNext);
  std::memcpy(dest + s.windowSize - s.windowNext, s.window.get(), s.windowNext);
  return s.windowSize;
}

InflateBlockTables InflateTables(const InflateStream& strm) {
  if (!strm.State) return {};
  const InflateState& s = *strm.State;
  return {s.litLen, s.dist, s.litLenBits, s.distBits};
}

int InflateEnd(InflateStream& strm) {
  if (!strm.State) return irStreamError;
  strm.State.reset();
  return irOk;
}

int Inflate(InflateStream& strm, int /*flush*/) {
  if (!strm.State || (!strm.NextIn && strm.AvailIn) || (!strm.NextOut && strm.AvailOut)) {
    return irStreamError;
  }
  InflateState& s = *strm.State;
  if (s.mode == Mode::Done) return irStreamEnd;
  if (s.mode == Mode::Bad) return irDataError;

  const std::uint8_t* const inStart = strm.NextIn;
  const std::uint8_t* in = inStart;
  const std::uint8_t* const inEnd = inStart + strm.AvailIn;
  std::uint8_t* const outStart = strm.NextOut;
  std::uint8_t* out = outStart;
  std::uint8_t* const outEnd = outStart + strm.AvailOut;
  std::uint64_t bb = s.bitBuf;
  unsigned bc = s.bitCount;
  bool stopped = false;

  const auto pull = [&]() -> bool {
    if (in == inEnd) return false;
    bb |= std::uint64_t{*in++} << bc;
    bc += 8;
    return true;
  };
  const auto need = [&](unsigned n) -> bool {
    while (bc < n) {
      if (!pull()) return false;
    }
    return true;
  };
  const auto drop = [&](unsigned n) {
    bb >>= n;
    bc -= n;
  };
  // Looks up the next code without dropping its bits (a sub-table's first level is dropped).
  const auto decode = [&](const std::uint32_t* table, unsigned bits, std::uint32_t& entry) -> bool {
    for (;;) {
      const std::uint32_t e = table[LowBits(bb, bits)];
      if (e & kEntrySubTable) {
        const unsigned top = EntryDropBits(e);
        const std::uint32_t sub = table[EntryValue(e) + LowBits(bb >> top, EntryCodeBits(e))];
        if (bc < top + EntryCodeBits(sub)) {
          if (!pull()) return false;
          continue;
        }
        drop(top);
        entry = sub;
        return true;
      }
      if (bc < EntryCodeBits(e)) {
        if (!pull()) return false;
        continue;
      }
      entry = e;
      return true;
    }
  };

  for (;;) {
    switch (s.mode) {
      case Mode::Header: {
        const std::int64_t here = s.bitBase + (strm.TotalIn + (in - inStart)) * 8 - static_cast<std::int64_t>(bc);
        s.boundaryBit = here;
        s.boundaryOut = strm.TotalOut + (out - outStart);
        if ((s.stopBit >= 0 && here >= s.stopBit) ||
            (s.stopRequest != nullptr && s.stopRequest->load(std::memory_order_relaxed))) {
          stopped = true;
          goto leave;
        }
        if (!need(3)) goto starve;
        if (s.stopBeforeFinal && (bb & 1) != 0) {
          stopped = true;
          goto leave;
        }
        s.last = (bb & 1) != 0;
        const unsigned type = (bb >> 1) & 3;
        drop(3);
        if (type == 0) {
          drop(bc & 7);
          s.mode = Mode::StoredHeader;
        } else if (type == 1) {
          const FixedTables& fixed = Fixed();
          s.litLen = fixed.litLen;
          s.litLenBits = fixed.litLenBits;
          s.dist = fixed.dist;
          s.distBits = fixed.distBits;
          s.mode = Mode::Len;
          if (s.stopAfterHeader) {
            stopped = true;
            goto leave;
          }
        } else if (type == 2) {
          s.mode = Mode::TableHeader;
        } else {
          s.mode = Mode::Bad;
        }
        break;
      }
      case Mode::StoredHeader: {
        if (!need(32)) goto starve;
        const auto len = static_cast<std::uint32_t>(bb & 0xFFFF);
        const auto nlen = static_cast<std::uint32_t>((bb >> 16) & 0xFFFF);
        if (len != (~nlen & 0xFFFF)) {
          s.mode = Mode::Bad;
          break;
        }
        drop(32);
        // Whole bytes still buffered go back to the input; the copy is byte-aligned.
        const auto back = std::min<std::size_t>(bc >> 3, static_cast<std::size_t>(in - inStart));
        in -= back;
        bc -= static_cast<unsigned>(back * 8);
        bb = LowBits(bb, bc);
        s.length = len;
        s.mode = len ? Mode::Stored : (s.last ? Mode::Done : Mode::Header);
        break;
      }
      case Mode::Stored: {
        while (s.length > 0 && bc >= 8 && out < outEnd) {
          *out++ = static_cast<std::uint8_t>(bb);
          drop(8);
          --s.length;
        }
        const auto n = static_cast<std::uint32_t>(std::min<std::ptrdiff_t>(
            {static_cast<std::ptrdiff_t>(s.length), inEnd - in, outEnd - out}));
        if (n > 0) std::memcpy(out, in, n);
        out += n;
        in += n;
        s.length -= n;
        if (s.length == 0) {
          s.mode = s.last ? Mode::Done : Mode::Header;
          break;
        }
        if (out == outEnd) goto leave;
        goto starve;
      }
      case Mode::TableHeader:
        if (!need(14)) goto starve;
        s.nlen = static_cast<unsigned>(bb & 31) + 257;
        s.ndist = static_cast<unsigned>((bb >> 5) & 31) + 1;
        s.ncode = static_cast<unsigned>((bb >> 10) & 15) + 4;
        drop(14);
        if (s.nlen > 286 || s.ndist > 30) {
          s.mode = Mode::Bad;  // HLIT or HDIST above 29
          break;
        }
        s.have = 0;
        s.mode = Mode::CodeLens;
        break;
      case Mode::CodeLens:
        while (s.have < s.ncode) {
          if (!need(3)) goto starve;
          s.lens[kCodeLengthOrder[s.have++]] = static_cast<std::uint8_t>(bb & 7);
          drop(3);
        }
        while (s.have < 19) s.lens[kCodeLengthOrder[s.have++]] = 0;
        if (!UsableCode(
                BuildTable(TableKind::Precode, s.lens, 19, s.precodeTable, s.precodeBits))) {
          s.mode = Mode::Bad;
          break;
        }
        s.have = 0;
        s.mode = Mode::Lens;
        break;
      case Mode::Lens: {
        const unsigned total = s.nlen + s.ndist;
        // While a word of input is at hand, each step tops the bit buffer up to at least 56
        // bits at once: one length code with its repeat count takes at most 7 + 7. (Locals,
        // so that the stores to the lengths need not reload them.)
        {
          std::uint64_t bits = bb;
          unsigned count = bc;
          const std::uint8_t* next = in;
          unsigned have = s.have;
          std::uint8_t* const lens = s.lens;
          const std::uint32_t* const precode = s.precodeTable;
          const unsigned precodeBits = s.precodeBits;
          while (have < total && inEnd - next >= 8) {
            const unsigned take = (63 - count) >> 3;
            bits |= LowBits(Load64Le(next), take * 8) << count;
            next += take;
            count += take * 8;
            const std::uint32_t e = precode[LowBits(bits, precodeBits)];
            const unsigned sym = EntryValue(e);
            bits >>= EntryCodeBits(e);
            count -= EntryCodeBits(e);
            if (sym < 16) {
              lens[have++] = static_cast<std::uint8_t>(sym);
              continue;
            }
            const unsigned extraBits = RepeatBits(sym);
            const bool fits = RepeatLength(lens, have, total, sym, LowBits(bits, extraBits));
            bits >>= extraBits;
            count -= extraBits;
            if (!fits) {
              s.mode = Mode::Bad;
              break;
            }
          }
          bb = bits;
          bc = count;
          in = next;
          s.have = have;
        }
        if (s.mode == Mode::Bad) break;
        while (s.have < total) {
          std::uint32_t e;
          if (!decode(s.precodeTable, s.precodeBits, e)) goto starve;
          const unsigned sym = EntryValue(e);
          const unsigned codeBits = EntryCodeBits(e);
          if (sym < 16) {
            drop(codeBits);
            s.lens[s.have++] = static_cast<std::uint8_t>(sym);
            continue;
          }
          const unsigned extraBits = RepeatBits(sym);
          if (!need(codeBits + extraBits)) goto starve;
          drop(codeBits);
          const bool fits = RepeatLength(s.lens, s.have, total, sym, LowBits(bb, extraBits));
          drop(extraBits);
          if (!fits) {
            s.mode = Mode::Bad;
            break;
          }
        }
        if (s.mode == Mode::Bad) break;
        if (!UsableCode(BuildTable(TableKind::LitLen, s.lens, s.nlen, s.litLenTable, s.litLenBits))) {
          s.mode = Mode::Bad;
          break;
        }
        const BuildResult dst =
            BuildTable(TableKind::Dist, s.lens + s.nlen, s.ndist, s.distTable, s.distBits);
        if (!UsableCode(dst) && !(dst == BuildResult::Empty && s.nlen <= 257)) {
          s.mode = Mode::Bad;
          break;
        }
        s.litLen = s.litLenTable;
        s.dist = s.distTable;
        s.mode = Mode::Len;
        if (s.stopAfterHeader) {
          stopped = true;
          goto leave;
        }
        break;
      }
      case Mode::Len: {
        if (inEnd - in >= kFastInRoom && outEnd - out >= kFastOutRoom) {
          Cursor c{in, inEnd, out, outStart, outEnd, bb, bc};
          DecodeFast(s, c);
          in = c.in;
          out = c.out;
          bb = c.bitBuf;
          bc = c.bitCount;
          if (s.mode != Mode::Len) break;
        }
        std::uint32_t e;
        if (!decode(s.litLen, s.litLenBits, e)) goto starve;
        if (e & kEntryInvalid) {
          s.mode = Mode::Bad;
          break;
        }
        drop(EntryCodeBits(e));
        if (e & kEntryLiteral) {
          s.length = EntryValue(e);
          s.mode = Mode::Lit;
        } else if (e & kEntryEndOfBlock) {
          s.mode = s.last ? Mode::Done : Mode::Header;
        } else {
          s.length = EntryValue(e);
          s.extra = EntryDropBits(e) - EntryCodeBits(e);
          s.mode = Mode::LenExt;
        }
        break;
      }
      case Mode::Lit:
        if (out == outEnd) goto leave;
        *out++ = static_cast<std::uint8_t>(s.length);
        s.mode = Mode::Len;
        break;
      case Mode::LenExt:
        if (!need(s.extra)) goto starve;
        s.length += static_cast<std::uint32_t>(LowBits(bb, s.extra));
        drop(s.extra);
        s.mode = Mode::Dist;
        break;
      case Mode::Dist: {
        std::uint32_t e;
        if (!decode(s.dist, s.distBits, e)) goto starve;
        if (e & kEntryInvalid) {
          s.mode = Mode::Bad;
          break;
        }
        drop(EntryCodeBits(e));
        s.distance = EntryValue(e);
        s.extra = EntryDropBits(e) - EntryCodeBits(e);
        s.mode = Mode::DistExt;
        break;
      }
      case Mode::DistExt: {
        if (!need(s.extra)) goto starve;
        s.distance += static_cast<std::uint32_t>(LowBits(bb, s.extra));
        drop(s.extra);
        const auto produced = static_cast<std::uint32_t>(out - outStart);
        if (s.distance > produced && s.distance - produced > s.windowHave) {
          s.mode = Mode::Bad;  // reaches back before the start of the data
          break;
        }
        s.mode = Mode::Match;
        break;
      }
      case Mode::Match: {
        const auto room = static_cast<std::uint32_t>(
            std::min<std::ptrdiff_t>(outEnd - out, static_cast<std::ptrdiff_t>(s.length)));
        const auto produced = static_cast<std::uint32_t>(out - outStart);
        if (s.distance > produced) {
          // Only the part that lies in the window comes from it; CopyFromWindow continues
          // from this call's output for the rest.
          out = CopyFromWindow(s, out, outStart, s.distance, room);
        } else if (s.distance >= room) {
          std::memcpy(out, out - s.distance, room);
          out += room;
        } else {
          for (std::uint32_t i = 0; i < room; ++i, ++out) *out = *(out - s.distance);
        }
        s.length -= room;
        if (s.length > 0) goto leave;  // the output is full
        s.mode = Mode::Len;
        break;
      }
      case Mode::Done:
        goto leave;
      case Mode::Bad:
        goto leave;
    }
  }

starve:
  // The input ran out in the middle of an item: keep every buffered bit (they all belong to
  // it), so that the caller sees the input used up and refills.
  goto finish;

leave : {
  // Whole bytes read ahead go back to the input, so that the totals count what was used.
  const auto back = std::min<std::size_t>(bc >> 3, static_cast<std::size_t>(in - inStart));
  in -= back;
  bc -= static_cast<unsigned>(back * 8);
  bb = LowBits(bb, bc);
}

finish:
  s.bitBuf = bb;
  s.bitCount = bc;
  const auto consumed = static_cast<std::uint32_t>(in - inStart);
  const auto produced = static_cast<std::uint32_t>(out - outStart);
  // Once the stream has ended nothing refers back to it.
  if (s.mode != Mode::Done) UpdateWindow(s, outStart, produced);
  strm.NextIn = in;
  strm.AvailIn = static_cast<std::uint32_t>(inEnd - in);
  strm.TotalIn += consumed;
  strm.NextOut = out;
  strm.AvailOut = static_cast<std::uint32_t>(outEnd - out);
  strm.TotalOut += produced;
  if (stopped) return irStopped;
  if (s.mode == Mode::Bad) return irDataError;
  if (s.mode == Mode::Done) return irStreamEnd;
  return consumed || produced ? irOk : irBufError;
}

}  // namespace nq::codecs
