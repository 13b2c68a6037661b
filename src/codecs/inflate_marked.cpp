#include "codecs/inflate_marked.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "codecs/inflate_tables.h"

namespace nq::codecs::inflate_ahead {

using namespace inflate_detail;

namespace {

// Markers are kept for at most this many output values; data whose matches keep reaching
// into the unknown history for longer end the result there.
constexpr std::size_t kMaxMarked = std::size_t{1} << 20;

std::uint64_t Load64Le(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// At least 56 bits from bit `bit` of the span on (padding past its end reads as it is).
std::uint64_t PeekBits(const BitSpan& in, std::int64_t bit) {
  return Load64Le(in.Data + (bit / 8 - in.FirstByte)) >> (bit & 7);
}

// Whether the 3-bit lengths of the code-length code make a complete code (as every encoder
// writes it): a quick test before the full parse.
bool CompletePrecode(std::uint64_t lengths, unsigned count) {
  unsigned sum = 0;
  for (unsigned i = 0; i < count; ++i, lengths >>= 3) {
    const unsigned len = lengths & 7;
    if (len) sum += 128u >> len;
  }
  return sum == 128;
}

// One block's symbols, from bit `bit` (just after its header) to its end-of-block code, as
// marked output appended at out[size]. False, with nothing changed but out's tail, on an
// invalid code, a match reaching back further than the history can, more output than cap,
// or a block running past the span.
bool DecodeMarkedBlock(const BitSpan& in, const InflateBlockTables& t, std::int64_t& bit,
                       std::uint16_t* out, std::size_t& size, std::size_t cap, std::uint32_t& maxBack,
                       std::size_t& markerEnd) {
  const std::uint8_t* p = in.Data + (bit / 8 - in.FirstByte);
  const std::uint8_t* const end = in.Data + in.Size;
  std::uint64_t bb = 0;
  unsigned bc = 0;
  const auto refill = [&] {
    bb |= Load64Le(p) << bc;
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
  std::size_t n = size;
  std::size_t lastMarker = markerEnd;
  std::uint32_t furthest = maxBack;
  for (;;) {
    if (p > end) return false;
    refill();
    std::uint32_t e = t.LitLen[bb & litMask];
    if (e & kEntrySubTable) {
      drop(EntryDropBits(e));
      e = t.LitLen[EntryValue(e) + (bb & ((std::uint64_t{1} << EntryCodeBits(e)) - 1))];
    }
    if (e & kEntryInvalid) return false;
    if (e & kEntryLiteral) {
      drop(EntryDropBits(e));
      if (n >= cap) return false;
      out[n++] = static_cast<std::uint16_t>(EntryValue(e));
      continue;
    }
    if (e & kEntryEndOfBlock) {
      drop(EntryDropBits(e));
      break;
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
    if (cap - n < length) return false;
    if (distance > n) {
      const std::uint32_t back = distance - static_cast<std::uint32_t>(n);
      if (back > kHistorySize) return false;
      furthest = std::max(furthest, back);
      // The part before the start names history bytes; the rest copies output as below.
      const std::uint32_t fromHistory = std::min(back, length);
      for (std::uint32_t k = 0; k < fromHistory; ++k) out[n + k] = static_cast<std::uint16_t>(kFirstMarker + back - 1 - k);
      for (std::uint32_t k = fromHistory; k < length; ++k) out[n + k] = out[n + k - distance];
      n += length;
      lastMarker = n;
      continue;
    }
    const std::uint16_t* src = out + n - distance;
    for (std::uint32_t k = 0; k < length; ++k) {
      const std::uint16_t v = src[k];
      out[n + k] = v;
      if (v >= kFirstMarker) lastMarker = n + k + 1;
    }
    n += length;
  }
  const std::int64_t used = (in.FirstByte + (p - in.Data)) * 8 - bc;
  if (used > in.EndBit()) return false;  // decoded from the padding
  bit = used;
  size = n;
  maxBack = furthest;
  markerEnd = lastMarker;
  return true;
}

}  // namespace

bool AheadResult::Resolve(const std::uint8_t* history, std::size_t historySize) {
  if (MaxBack > historySize) return false;
  const std::uint8_t* const last = history + historySize;  // marker m copies last[-(m - 255)]
  for (std::size_t i = 0; i < Marked; ++i) {
    const std::uint16_t v = Markers[i];
    Output[i] = v < kFirstMarker ? static_cast<std::uint8_t>(v) : last[-static_cast<std::ptrdiff_t>(v - kFirstMarker + 1)];
  }
  return true;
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

std::int64_t AheadDecoder::FindBlock(const BitSpan& in, std::int64_t from, std::int64_t limit) {
  limit = std::min(limit, in.EndBit() - 17 - 57);
  for (std::int64_t bit = std::max(from, in.FirstByte * 8); bit < limit; ++bit) {
    const std::uint64_t v = PeekBits(in, bit);
    // Not final, dynamic codes; HLIT and HDIST at most 29.
    if ((v & 7) != 4 || ((v >> 3) & 31) > 29 || ((v >> 8) & 31) > 29) continue;
    if (!CompletePrecode(PeekBits(in, bit + 17), static_cast<unsigned>((v >> 13) & 15) + 4)) continue;
    if (!StartAt(in, bit, nullptr, 0)) continue;
    InflateStopAt(codec_, -1, true);
    codec_.NextOut = nullptr;
    codec_.AvailOut = 0;
    if (Inflate(codec_) == irStopped) return bit;
  }
  return -1;
}

bool AheadDecoder::Decode(const BitSpan& in, std::int64_t start, const AheadLimits& limits,
                          const std::atomic<bool>& stop, AheadResult& result,
                          const std::function<void()>& firstBlock) {
  result.Start = result.End = start;
  result.Size = result.Marked = 0;
  result.MaxBack = 0;
  if (result.Room < limits.MaxOutput) {
    result.Output = std::make_unique_for_overwrite<std::uint8_t[]>(limits.MaxOutput);
    result.Room = limits.MaxOutput;
  }
  markerEnd_ = 0;
  if (DecodeMarked(in, limits, stop, result, firstBlock)) DecodeBytes(in, limits, stop, result);
  return result.End > result.Start;
}

bool AheadDecoder::DecodeMarked(const BitSpan& in, const AheadLimits& limits, const std::atomic<bool>& stop,
                                AheadResult& result, const std::function<void()>& firstBlock) {
  const std::size_t cap = std::min(limits.MaxOutput, kMaxMarked);
  if (result.Markers.size() < cap) result.Markers.resize(cap);
  std::size_t size = 0;
  std::int64_t bit = result.Start;
  for (;;) {
    if (stop.load(std::memory_order_relaxed) || bit >= in.EndBit()) return false;
    if (bit > result.Start && (bit >= limits.EndBit || size >= limits.SoftOutput)) return false;
    const unsigned header = PeekBits(in, bit) & 7;
    // Stored and final blocks are left to the decoding thread while markers are kept.
    if ((header & 1) || ((header >> 1) != 1 && (header >> 1) != 2)) return false;
    if (!StartAt(in, bit, nullptr, 0)) return false;
    InflateStopAt(codec_, -1, true);
    codec_.NextOut = nullptr;
    codec_.AvailOut = 0;
    if (Inflate(codec_) != irStopped) return false;
    std::int64_t next = InflateBitPosition(codec_);
    if (!DecodeMarkedBlock(in, InflateTables(codec_), next, result.Markers.data(), size, cap, result.MaxBack,
                           markerEnd_))
      return false;
    if (result.End == result.Start && firstBlock) firstBlock();
    bit = next;
    result.End = bit;
    result.Size = result.Marked = size;
    if (size - markerEnd_ >= kHistorySize) return true;  // nothing later reaches a marker
  }
}

void AheadDecoder::DecodeBytes(const BitSpan& in, const AheadLimits& limits, const std::atomic<bool>& stop,
                               AheadResult& result) {
  std::uint8_t history[kHistorySize];
  const std::uint16_t* const tail = result.Markers.data() + result.Marked - kHistorySize;
  for (std::uint32_t i = 0; i < kHistorySize; ++i) history[i] = static_cast<std::uint8_t>(tail[i]);
  std::int64_t bit = result.End;
  if (!StartAt(in, bit, history, kHistorySize)) return;
  codec_.NextOut = result.Output.get() + result.Size;
  codec_.AvailOut = static_cast<std::uint32_t>(limits.MaxOutput - result.Size);
  for (;;) {
    if (stop.load(std::memory_order_relaxed) || bit >= limits.EndBit || result.Size >= limits.SoftOutput) return;
    if (bit >= in.EndBit() || (PeekBits(in, bit) & 1)) return;  // the final block is the decoding thread's
    InflateStopAt(codec_, bit + 1);
    const std::uint32_t before = codec_.AvailOut;
    if (Inflate(codec_) != irStopped) return;  // out of input or room, or bad data: the block is dropped
    bit = InflateBitPosition(codec_);
    result.Size += before - codec_.AvailOut;
    result.End = bit;
  }
}

}  // namespace nq::codecs::inflate_ahead
