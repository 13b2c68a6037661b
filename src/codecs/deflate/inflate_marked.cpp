#include "codecs/deflate/inflate_marked.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "codecs/deflate/inflate_tables.h"
#include "codecs/legacy/legacy_window.h"  // LoadLe64

namespace nq::codecs::inflate_ahead {

using namespace inflate_detail;

namespace {

// Values a match copy may write past its end.
constexpr std::size_t kCopySlack = 16;
constexpr std::size_t kByteAlign = 64;

// At least 56 bits from bit `bit` of the span on (padding past its end reads as it is).
std::uint64_t PeekBits(const BitSpan& in, std::int64_t bit) {
  return LoadLe64(in.Data + (bit / 8 - in.FirstByte)) >> (bit & 7);
}

// The code space four 3-bit code lengths take, in 128ths.
constexpr auto kPrecodeSpace = [] {
  std::array<std::uint16_t, 4096> space{};
  for (unsigned v = 0; v < 4096; ++v) {
    for (unsigned i = 0; i < 4; ++i) {
      const unsigned len = (v >> (3 * i)) & 7;
      if (len) space[v] += static_cast<std::uint16_t>(128u >> len);
    }
  }
  return space;
}();

// Whether the 3-bit lengths of the code-length code make a complete code (as every encoder
// writes it): a quick test before the full parse. lengths holds at least 57 bits.
bool CompletePrecode(std::uint64_t lengths, unsigned count) {
  lengths &= (std::uint64_t{1} << (3 * count)) - 1;
  unsigned sum = 0;
  for (unsigned i = 0; i < 5; ++i, lengths >>= 12) sum += kPrecodeSpace[lengths & 4095];
  return sum == 128;
}

// One block's symbols, from bit `bit` (just after its header) to its end-of-block code, as
// marked output appended at out[size]. False, with nothing changed but out's tail, on an
// invalid code, a match reaching back further than the history can, more output than cap,
// a block running past the span, or when asked to stop.
[[gnu::always_inline]] inline bool DecodeMarkedBody(const BitSpan& in, const InflateBlockTables& t,
                                                    std::int64_t& bit, std::uint16_t* out, std::size_t& size,
                                                    std::size_t cap, std::uint32_t& maxBack,
                                                    const std::atomic<bool>& stop) {
  const std::uint8_t* p = in.Data + (bit / 8 - in.FirstByte);
  const std::uint8_t* const end = in.Data + in.Size;
  std::uint64_t bb = 0;
  unsigned bc = 0;
  const auto refill = [&] {
    bb |= LoadLe64(p) << bc;
    p += (63 - bc) >> 3;
    bc |= 56;
  };
  const auto drop = [&](unsigned n) {
    bb >>= n;
    bc -= n;
  };
  refill();
  drop(static_cast<unsigned>(bit & 7));
  const std::uint64_t litMask = (std::uint64_t{1} << t.LitLenBits) - 1;
  const std::uint64_t distMask = (std::uint64_t{1} << t.DistBits) - 1;
  std::uint32_t furthest = maxBack;
  // Room for one step: three literals, or a match (and a copy's slack).
  constexpr std::size_t kStepRoom = 3 + 258;
  if (cap - size < kStepRoom) return false;
  std::uint16_t* o = out + size;
  std::uint16_t* const oLimit = out + cap - kStepRoom;
  // As in the inflate's fast loop, each step starts with a refilled buffer and the next
  // code's entry already looked up, so that the lookup overlaps the previous step's copy.
  // The end of a literals-only step is written out where it happens: shared through a lambda,
  // it compiled to a slower loop (about 4 % more CPU for a whole two-thread extraction).
  if (p > end) return false;
  refill();
  std::uint32_t e = t.LitLen[bb & litMask];
  for (;;) {
    if (e & kEntryLiteral) {
      // A refill leaves at least 56 bits: three literals of up to 15 bits each.
      drop(EntryDropBits(e));
      *o++ = static_cast<std::uint16_t>(EntryValue(e));
      e = t.LitLen[bb & litMask];
      if (e & kEntryLiteral) {
        drop(EntryDropBits(e));
        *o++ = static_cast<std::uint16_t>(EntryValue(e));
        e = t.LitLen[bb & litMask];
        if (e & kEntryLiteral) {
          drop(EntryDropBits(e));
          *o++ = static_cast<std::uint16_t>(EntryValue(e));
          if (p > end || o > oLimit) return false;
          refill();
          e = t.LitLen[bb & litMask];
          continue;
        }
      }
      refill();  // the low bits, and so the entry, stay as they are
    }
    if (e & (kEntrySubTable | kEntryEndOfBlock | kEntryInvalid)) [[unlikely]] {
      if (e & kEntrySubTable) {
        drop(EntryDropBits(e));
        e = t.LitLen[EntryValue(e) + (bb & ((std::uint64_t{1} << EntryCodeBits(e)) - 1))];
        if (e & kEntryLiteral) {
          drop(EntryDropBits(e));
          *o++ = static_cast<std::uint16_t>(EntryValue(e));
          if (p > end || o > oLimit) return false;
          refill();
          e = t.LitLen[bb & litMask];
          continue;
        }
      }
      if (e & kEntryInvalid) return false;
      if (e & kEntryEndOfBlock) {
        drop(EntryDropBits(e));
        break;
      }
    }
    const std::uint32_t length =
        EntryValue(e) + static_cast<std::uint32_t>((bb & ((std::uint64_t{1} << EntryDropBits(e)) - 1)) >>
                                                   EntryCodeBits(e));
    drop(EntryDropBits(e));
    std::uint32_t d = t.Dist[bb & distMask];
    if (d & kEntrySubTable) {
      drop(EntryDropBits(d));
      d = t.Dist[EntryValue(d) + (bb & ((std::uint64_t{1} << EntryCodeBits(d)) - 1))];
    }
    if (d & kEntryInvalid) return false;
    const std::uint32_t distance =
        EntryValue(d) + static_cast<std::uint32_t>((bb & ((std::uint64_t{1} << EntryDropBits(d)) - 1)) >>
                                                   EntryCodeBits(d));
    drop(EntryDropBits(d));
    refill();
    e = t.LitLen[bb & litMask];
    if (stop.load(std::memory_order_relaxed)) return false;
    const auto n = static_cast<std::size_t>(o - out);
    std::uint16_t* const last = o + length;
    if (distance > n) [[unlikely]] {
      const std::uint32_t back = distance - static_cast<std::uint32_t>(n);
      if (back > kHistorySize) return false;
      furthest = std::max(furthest, back);
      // The part before the start names history bytes; the rest copies output as below.
      const std::uint32_t fromHistory = std::min(back, length);
      for (std::uint32_t k = 0; k < fromHistory; ++k) o[k] = static_cast<std::uint16_t>(kFirstMarker + back - 1 - k);
      for (std::uint32_t k = fromHistory; k < length; ++k) o[k] = out[n + k - distance];
    } else if (distance >= 16) {
      // Sixteen values unconditionally (most matches), then eight at a time; up to fifteen
      // past the end (the room has that slack).
      const std::uint16_t* src = o - distance;
      std::memcpy(o, src, 16);
      std::memcpy(o + 8, src + 8, 16);
      for (std::uint16_t* dst = o + 16; dst < last; dst += 8, src += 8) std::memcpy(dst, src + 16, 16);
    } else if (distance >= 8) {
      const std::uint16_t* src = o - distance;
      std::uint16_t* dst = o;
      do {
        std::memcpy(dst, src, 16);
        dst += 8;
        src += 8;
      } while (dst < last);
    } else {
      // A short period: the first values one by one, then eight at a time from a whole number
      // of periods back, at least eight values away.
      const std::uint32_t step = distance * ((8 + distance - 1) / distance);
      const std::uint32_t head = std::min(step, length);
      const std::uint16_t* const src = o - distance;
      for (std::uint32_t k = 0; k < head; ++k) o[k] = src[k];
      for (std::uint16_t* dst = o + head; dst < last; dst += 8) std::memcpy(dst, dst - step, 16);
    }
    o = last;
    if (p > end || o > oLimit) return false;
  }
  const std::int64_t used = (in.FirstByte + (p - in.Data)) * 8 - bc;
  if (used > in.EndBit()) return false;  // decoded from the padding
  bit = used;
  size = static_cast<std::size_t>(o - out);
  maxBack = furthest;
  return true;
}

bool DecodeMarkedGeneric(const BitSpan& in, const InflateBlockTables& t, std::int64_t& bit, std::uint16_t* out,
                         std::size_t& size, std::size_t cap, std::uint32_t& maxBack, const std::atomic<bool>& stop) {
  return DecodeMarkedBody(in, t, bit, out, size, cap, maxBack, stop);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("bmi,bmi2"))) bool DecodeMarkedBmi2(const BitSpan& in, const InflateBlockTables& t,
                                                          std::int64_t& bit, std::uint16_t* out, std::size_t& size,
                                                          std::size_t cap, std::uint32_t& maxBack,
                                                          const std::atomic<bool>& stop) {
  return DecodeMarkedBody(in, t, bit, out, size, cap, maxBack, stop);
}
#endif

// The loop compiled twice, as the inflate's own: with BMI2 the bit buffer's variable shifts
// are single instructions.
bool DecodeMarkedBlock(const BitSpan& in, const InflateBlockTables& t, std::int64_t& bit, std::uint16_t* out,
                       std::size_t& size, std::size_t cap, std::uint32_t& maxBack, const std::atomic<bool>& stop) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool bmi2 = __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("bmi");
  if (bmi2) return DecodeMarkedBmi2(in, t, bit, out, size, cap, maxBack, stop);
#endif
  return DecodeMarkedGeneric(in, t, bit, out, size, cap, maxBack, stop);
}

// The index after the last marker in out[from, size), or `markerEnd` when there is none there.
std::size_t MarkerEnd(const std::uint16_t* out, std::size_t from, std::size_t size, std::size_t markerEnd) {
  std::size_t i = size;
#ifdef __SSE2__
  // Eight values at a time from the end, until a group holds a marker.
  const __m128i zero = _mm_setzero_si128();
  while (i >= from + 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i - 8));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_srli_epi16(v, 8), zero)) != 0xFFFF) break;
    i -= 8;
  }
#endif
  for (; i > from; --i) {
    if (out[i - 1] >= kFirstMarker) return i;
  }
  return markerEnd;
}

}  // namespace

bool AheadResult::SetHistory(const std::uint8_t* history, std::size_t historySize) {
  if (MaxBack > historySize) return false;
  // Every value is looked up: bytes stand for themselves, markers for their history byte.
  for (unsigned v = 0; v < kFirstMarker; ++v) lookup_[v] = static_cast<std::uint8_t>(v);
  for (std::uint32_t k = 0; k < MaxBack; ++k) lookup_[kFirstMarker + k] = history[historySize - 1 - k];
  return true;
}

bool AheadResult::Reserve(std::size_t room) {
  if (Room >= room) return true;
  Room = 0;
  // Not zeroed: only what the decode writes is read. The bytes follow the markers (see
  // PlaceBytes), so that the memory in use is one run from the start, whatever the share.
  if (!memory_.Allocate((room + kCopySlack) * sizeof *Markers + kByteAlign)) return false;
  Markers = reinterpret_cast<std::uint16_t*>(memory_.Data());
  Bytes = nullptr;
  Room = room;
  return true;
}

void AheadResult::PlaceBytes() {
  const std::size_t at = (Marked + kCopySlack) * sizeof *Markers;
  Bytes = memory_.Data() + (at + kByteAlign - 1) / kByteAlign * kByteAlign;
}

void AheadResult::CopyOut(std::size_t from, std::size_t n, std::uint8_t* dest) const {
#ifdef __SSE2__
  // Sixteen values at a time are narrowed to bytes; the markers among them are then looked up
  // one by one.
  const __m128i zero = _mm_setzero_si128();
  for (; n >= 16 && from + 16 <= Marked; n -= 16, from += 16, dest += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Markers + from));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Markers + from + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), _mm_packus_epi16(a, b));
    const __m128i high = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(high, zero)) != 0xFFFF) {
      for (int k = 0; k < 16; ++k) dest[k] = lookup_[Markers[from + k]];
    }
  }
#endif
  for (; n > 0 && from < Marked; --n) *dest++ = lookup_[Markers[from++]];
  if (n > 0) std::memcpy(dest, Bytes + (from - Marked), n);
}

AheadDecoder::AheadDecoder() {
  InflateInit(codec_, -15);
}

bool AheadDecoder::StartAt(const BitSpan& in, std::int64_t bit, const std::uint8_t* history,
                           std::size_t historySize) {
  const std::int64_t byte = bit / 8 - in.FirstByte;
  if (bit < in.FirstByte * 8 || byte >= static_cast<std::int64_t>(in.Size)) return false;
  if (InflateStartAt(codec_, bit, in.Data[byte], history, historySize) != irOk) return false;
  codec_.NextIn = in.Data + byte + 1;
  codec_.AvailIn = static_cast<std::uint32_t>(in.Size - static_cast<std::size_t>(byte) - 1);
  return true;
}

bool AheadDecoder::ParseHeader(const BitSpan& in, std::int64_t bit) {
  if (!StartAt(in, bit, nullptr, 0)) return false;
  InflateStopAt(codec_, -1, true);
  codec_.NextOut = nullptr;
  codec_.AvailOut = 0;
  return Inflate(codec_) == irStopped;
}

std::int64_t AheadDecoder::FindBlock(const BitSpan& in, std::int64_t from, std::int64_t limit) {
  limit = std::min(limit, in.EndBit() - 17 - 57);
  // Thirty-two positions at a time: bit k of `m` says whether a header could begin k bits on
  // (not final, dynamic codes, HLIT and HDIST at most 29, that is not their top four bits
  // all set). Only those go through the slower tests.
  constexpr int kStep = 32;
  for (std::int64_t base = std::max(from, in.FirstByte * 8); base < limit; base += kStep) {
    const std::uint64_t v = PeekBits(in, base);
    std::uint64_t m = ~v & ~(v >> 1) & (v >> 2);
    m &= ~((v >> 4) & (v >> 5) & (v >> 6) & (v >> 7));
    m &= ~((v >> 9) & (v >> 10) & (v >> 11) & (v >> 12));
    m &= (std::uint64_t{1} << kStep) - 1;
    for (; m != 0; m &= m - 1) {
      const std::int64_t bit = base + std::countr_zero(m);
      if (bit >= limit) return -1;
      const std::uint64_t header = PeekBits(in, bit);
      if (!CompletePrecode(PeekBits(in, bit + 17), static_cast<unsigned>((header >> 13) & 15) + 4)) continue;
      if (ParseHeader(in, bit)) return bit;
    }
  }
  return -1;
}

bool AheadDecoder::Decode(const BitSpan& in, std::int64_t start, const AheadLimits& limits,
                          const std::atomic<bool>& stop, AheadResult& result) {
  result.Start = result.End = start;
  result.Size = result.Marked = 0;
  result.MaxBack = 0;
  if (!result.Reserve(limits.MaxOutput)) return false;
  if (DecodeMarked(in, limits, stop, result)) DecodeBytes(in, limits, stop, result);
  return result.End > result.Start;
}

bool AheadDecoder::DecodeMarked(const BitSpan& in, const AheadLimits& limits, const std::atomic<bool>& stop,
                                AheadResult& result) {
  // Marked values take two bytes each: they get two thirds of the room, so that a result
  // never holds more than one and two thirds times the room in bytes.
  const std::size_t softMarked = limits.SoftOutput / 3 * 2;
  const std::size_t maxMarked = limits.MaxOutput / 3 * 2;
  std::size_t size = 0;
  std::size_t markerEnd = 0;  // the index after the last marker
  std::int64_t bit = result.Start;
  for (;;) {
    if (stop.load(std::memory_order_relaxed) || bit >= in.EndBit()) return false;
    if (bit > result.Start && (bit >= limits.EndBit || size >= softMarked)) return false;
    const unsigned header = PeekBits(in, bit) & 7;
    // Stored and final blocks are left to the decoding thread while markers are kept.
    if ((header & 1) || ((header >> 1) != 1 && (header >> 1) != 2)) return false;
    if (!ParseHeader(in, bit)) return false;
    std::int64_t next = InflateBitPosition(codec_);
    const std::size_t before = size;
    if (!DecodeMarkedBlock(in, InflateTables(codec_), next, result.Markers, size, maxMarked, result.MaxBack,
                           stop))
      return false;
    markerEnd = MarkerEnd(result.Markers, before, size, markerEnd);
    bit = next;
    result.End = bit;
    result.Size = result.Marked = size;
    if (size - markerEnd >= kHistorySize) return true;  // nothing later can reach a marker
  }
}

void AheadDecoder::DecodeBytes(const BitSpan& in, const AheadLimits& limits, const std::atomic<bool>& stop,
                               AheadResult& result) {
  std::uint8_t history[kHistorySize];
  const std::uint16_t* const tail = result.Markers + result.Marked - kHistorySize;
  for (std::uint32_t i = 0; i < kHistorySize; ++i) history[i] = static_cast<std::uint8_t>(tail[i]);
  if (!StartAt(in, result.End, history, kHistorySize)) return;
  // The inflate itself stops at a block boundary: before the final block (the decoding
  // thread's), at the end bit, or once asked to. It goes through many blocks per call, which
  // spares it the cost of each restart; between calls, a request to stop is also seen within
  // a long block (which is then dropped).
  InflateStopAt(codec_, limits.EndBit);
  InflateEndAtBoundaries(codec_, &stop, true);
  constexpr std::size_t kPortion = 64 * 1024;
  result.PlaceBytes();
  codec_.NextOut = result.Bytes;
  std::size_t made = result.Size;  // including the block under way
  bool softReached = false;
  for (;;) {
    if (!softReached && made >= limits.SoftOutput) {
      // From here on, the first boundary ends the decode.
      InflateStopAt(codec_, std::min(limits.EndBit, InflateBitPosition(codec_)));
      softReached = true;
    }
    const std::size_t room = std::min(kPortion, (softReached ? limits.MaxOutput : limits.SoftOutput) - made);
    if (room == 0 || stop.load(std::memory_order_relaxed)) break;
    codec_.AvailOut = static_cast<std::uint32_t>(room);
    const int r = Inflate(codec_);
    made += room - codec_.AvailOut;
    if (r != irOk) break;  // at a boundary where it stops, out of input, or bad data
  }
  // What was made up to the last boundary stands; the block after it is dropped.
  const InflateBoundary last = InflateLastBoundary(codec_);
  if (last.Bit <= result.End) return;
  result.End = last.Bit;
  result.Size = result.Marked + static_cast<std::size_t>(last.TotalOut);
}

}  // namespace nq::codecs::inflate_ahead
