#include "codecs/lzma/lzma_decoder.h"

#include <algorithm>
#include <cstring>

namespace nq::codecs {
namespace {

constexpr unsigned kStates = 12;
constexpr unsigned kLiteralStates = 7;  // states below this follow a literal
constexpr unsigned kPosStatesMax = 16;
constexpr unsigned kEndPosModel = 14;  // slots from here on use direct bits and the align tree
constexpr unsigned kMatchMinLen = 2;
constexpr std::uint32_t kEndMarkerDistance = 0xFFFFFFFF;

// Offsets of the models in the flat probability array; the literal coders come last,
// 0x300 probabilities per context.
constexpr unsigned kIsMatch = 0;
constexpr unsigned kIsRep = kIsMatch + kStates * kPosStatesMax;
constexpr unsigned kIsRepG0 = kIsRep + kStates;
constexpr unsigned kIsRepG1 = kIsRepG0 + kStates;
constexpr unsigned kIsRepG2 = kIsRepG1 + kStates;
constexpr unsigned kIsRep0Long = kIsRepG2 + kStates;
constexpr unsigned kPosSlot = kIsRep0Long + kStates * kPosStatesMax;  // 4 trees of 64
constexpr unsigned kSpecPos = kPosSlot + 4 * 64;                      // slots 4..13
constexpr unsigned kAlign = kSpecPos + 114;
constexpr unsigned kLenCoder = kAlign + 16;
// A length coder: choice, choice 2, 16 low trees of 8, 16 middle trees of 8, a high tree of 256.
constexpr unsigned kLenChoice2 = 1;
constexpr unsigned kLenLow = 2;
constexpr unsigned kLenMid = kLenLow + kPosStatesMax * 8;
constexpr unsigned kLenHigh = kLenMid + kPosStatesMax * 8;
constexpr unsigned kLenCoderSize = kLenHigh + 256;
constexpr unsigned kRepLenCoder = kLenCoder + kLenCoderSize;
constexpr unsigned kLiteral = kRepLenCoder + kLenCoderSize;
constexpr unsigned kLiteralCoderSize = 0x300;

// 0-based length: 0..271 for 2..273.
inline unsigned DecodeLength(RangeDecoder& rc, LzmaProb* coder, unsigned posState) {
  if (!rc.Bit(coder[0])) return rc.TreeFlat<3>(coder + kLenLow + posState * 8);
  if (!rc.Bit(coder[kLenChoice2])) return 8 + rc.TreeFlat<3>(coder + kLenMid + posState * 8);
  return 16 + rc.TreeFlat<8>(coder + kLenHigh);
}

// `prefetch` is told a far distance as soon as all but its low 4 bits are known, so that the
// match's source can be on its way from memory while the last bits are decoded.
template <typename Prefetch>
inline std::uint32_t DecodeDistance(RangeDecoder& rc, LzmaProb* probs, unsigned len,
                                    Prefetch prefetch) {
  const unsigned lenState = std::min(len, 3u);
  const unsigned slot = rc.TreeFlat<6>(probs + kPosSlot + lenState * 64);
  if (slot < 4) return slot;
  const unsigned direct = (slot >> 1) - 1;
  std::uint32_t dist = (2u | (slot & 1)) << direct;
  if (slot < kEndPosModel) {
    // Each slot's reverse tree sits at dist - slot - 1 in the shared area (its root at + 1).
    const int base = static_cast<int>(dist) - static_cast<int>(slot) - 1;
    return dist + rc.ReverseTree(probs + kSpecPos + base, direct);
  }
  dist += rc.Direct(direct - 4) << 4;
  prefetch(dist);
  return dist + rc.ReverseTree(probs + kAlign, 4);
}

// A literal right after a match: while its bits agree with those of the byte at rep0, they
// are coded with models of their own (offset 0x100 in the literal coder, then 0x200 for a
// matching 1); from the first difference on, as a plain literal. Like TreeFlat, each step
// loads the probabilities of both possible next steps before its bit is known.
inline unsigned DecodeMatchedLiteral(RangeDecoder& rc, LzmaProb* lit, unsigned matchByte) {
  unsigned symbol = 1;
  unsigned offset = 0x100;
  matchByte <<= 1;
  unsigned matchBit = matchByte & offset;
  std::uint32_t p = lit[offset + matchBit + symbol];
#pragma GCC unroll 8
  for (unsigned i = 0; i < 8; ++i) {
    const unsigned next = matchByte << 1;
    const unsigned offset0 = offset & ~matchBit, offset1 = offset & matchBit;
    const unsigned matchBit0 = next & offset0, matchBit1 = next & offset1;
    std::uint32_t p0 = 0, p1 = 0;
    if (i < 7) {
      p0 = lit[offset0 + matchBit0 + 2 * symbol];
      p1 = lit[offset1 + matchBit1 + 2 * symbol + 1];
    }
    const std::uint32_t mask = rc.DecideFlat(lit[offset + matchBit + symbol], p);
    symbol = (symbol << 1) | (mask & 1);
    offset = offset0 ^ ((offset0 ^ offset1) & mask);
    matchBit = matchBit0 ^ ((matchBit0 ^ matchBit1) & mask);
    matchByte = next;
    p = p0 ^ ((p0 ^ p1) & mask);
  }
  return symbol - 0x100;
}

inline std::uint32_t NextStateAfterLiteral(std::uint32_t s) {
  return s < 4 ? 0 : (s < 10 ? s - 3 : s - 6);
}

// Copies n bytes from src to dst front to back, in pieces no longer than `gap`: when src lies
// gap bytes before dst (a match overlapping its own output), each piece then reads only bytes
// already in place. May write up to 15 bytes past dst + n.
inline void CopyMatch(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t gap,
                      std::uint32_t n) {
  if (gap >= 16) {
    for (std::uint32_t i = 0; i < n; i += 16) std::memcpy(dst + i, src + i, 16);
  } else if (gap >= 8) {
    for (std::uint32_t i = 0; i < n; i += 8) std::memcpy(dst + i, src + i, 8);
  } else if (gap == 1) {
    std::uint8_t fill[16];
    std::memset(fill, *src, sizeof fill);
    for (std::uint32_t i = 0; i < n; i += 16) std::memcpy(dst + i, fill, 16);
  } else {
    for (std::uint32_t i = 0; i < n; ++i) dst[i] = src[i];
  }
}

}  // namespace

bool ParseLzmaProperties(std::uint8_t byte, LzmaProperties& out) {
  if (byte >= 9 * 5 * 5) return false;
  out.Lc = byte % 9;
  out.Lp = (byte / 9) % 5;
  out.Pb = byte / 45;
  return true;
}

bool LzmaDecoder::AllocateDictionary(std::uint32_t size) {
  size = std::max<std::uint32_t>(size, 1);
  if (size > UINT32_MAX - 2 * kCopySlack) return false;
  const std::uint32_t ring = size + kCopySlack;
  if (ring != size_) {
    dict_.Release();
    size_ = 0;
    if (!dict_.Allocate(std::size_t{ring} + kCopySlack)) return false;
    size_ = ring;
    // A copy from the end of the ring reads into the spare bytes (for its overshoot only).
    std::memset(dict_.Data() + ring, 0, kCopySlack);
  }
  dictSize_ = size;
  pos_ = flushStart_ = 0;
  total_ = 0;
  return true;
}

void LzmaDecoder::SetProperties(const LzmaProperties& properties) {
  props_ = properties;
  probs_.resize(kLiteral + (std::size_t{kLiteralCoderSize} << (props_.Lc + props_.Lp)));
  ResetState();
}

void LzmaDecoder::ResetState() {
  std::fill(probs_.begin(), probs_.end(), kProbInit);
  state_ = 0;
  std::fill(std::begin(reps_), std::end(reps_), 0u);
  pendingLen_ = 0;
}

void LzmaDecoder::Flushed() {
  if (pos_ == size_) pos_ = 0;
  flushStart_ = pos_;
}

void LzmaDecoder::PutUncompressed(const std::uint8_t* data, std::uint32_t count) {
  std::memcpy(dict_.Data() + pos_, data, count);
  pos_ += count;
  total_ += count;
}

std::uint32_t LzmaDecoder::CopyPending(std::uint32_t limit) {
  std::uint8_t* const dict = dict_.Data();
  std::uint32_t n = std::min(pendingLen_, limit - pos_);
  pendingLen_ -= n;
  total_ += n;
  std::uint32_t src = pos_ - reps_[0] - 1;
  if (src >= size_) src += size_;  // the source lies before the wrap
  while (n-- > 0) {
    dict[pos_++] = dict[src++];
    if (src == size_) src = 0;
  }
  return pos_;
}

LzmaResult LzmaDecoder::Decode(const std::uint8_t*& in, const std::uint8_t* safeEnd,
                               std::uint32_t limit) {
  if (pendingLen_ > 0 && CopyPending(limit) == limit) return LzmaResult::kMore;

  std::uint8_t* const dict = dict_.Data();
  const std::uint32_t ringSize = size_;
  const std::uint32_t dictSize = dictSize_;
  LzmaProb* const probs = probs_.data();
  const unsigned lc = props_.Lc;
  const std::uint32_t lpMask = (1u << props_.Lp) - 1;
  const std::uint32_t pbMask = (1u << props_.Pb) - 1;

  RangeDecoder rc = rc_;
  rc.In = in;
  std::uint32_t pos = pos_;
  std::uint64_t total = total_;
  std::uint32_t state = state_;
  std::uint32_t rep0 = reps_[0], rep1 = reps_[1], rep2 = reps_[2], rep3 = reps_[3];
  // The last byte written, kept at hand for the literal context.
  unsigned prev = total == 0 ? 0 : dict[(pos == 0 ? ringSize : pos) - 1];
  LzmaResult result = LzmaResult::kMore;

  while (pos < limit && rc.In <= safeEnd) {
    const auto position = static_cast<std::uint32_t>(total);
    const unsigned posState = position & pbMask;
    // Bytes a distance may reach back over.
    const std::uint64_t valid = std::min<std::uint64_t>(total, dictSize);

    if (!rc.Bit(probs[kIsMatch + state * kPosStatesMax + posState])) {
      LzmaProb* const lit =
          probs + kLiteral +
          kLiteralCoderSize * (((position & lpMask) << lc) + (prev >> (8 - lc)));
      unsigned symbol;
      if (state < kLiteralStates) {
        symbol = rc.TreeFlat<8>(lit);
      } else {
        // After a match the byte at rep0 steers the models until the first differing bit.
        std::uint32_t from = pos - rep0 - 1;
        if (from >= ringSize) from += ringSize;
        symbol = DecodeMatchedLiteral(rc, lit, dict[from]);
      }
      prev = symbol & 0xFF;
      dict[pos++] = static_cast<std::uint8_t>(prev);
      ++total;
      state = NextStateAfterLiteral(state);
      continue;
    }

    unsigned len;
    if (!rc.Bit(probs[kIsRep + state])) {
      len = DecodeLength(rc, probs + kLenCoder, posState);
      const std::uint32_t dist = DecodeDistance(rc, probs, len, [&](std::uint32_t far) {
        std::uint32_t from = pos - far - 1;
        if (from >= ringSize) from += ringSize;
        __builtin_prefetch(dict + from);
      });
      if (dist == kEndMarkerDistance) {
        result = LzmaResult::kEndMarker;
        break;
      }
      rep3 = rep2;
      rep2 = rep1;
      rep1 = rep0;
      rep0 = dist;
      state = state < kLiteralStates ? 7 : 10;
    } else {
      if (!rc.Bit(probs[kIsRepG0 + state])) {
        if (!rc.Bit(probs[kIsRep0Long + state * kPosStatesMax + posState])) {
          // A single byte from rep0.
          if (rep0 >= valid) {
            result = LzmaResult::kBadData;
            break;
          }
          std::uint32_t from = pos - rep0 - 1;
          if (from >= ringSize) from += ringSize;
          prev = dict[from];
          dict[pos] = static_cast<std::uint8_t>(prev);
          ++pos;
          ++total;
          state = state < kLiteralStates ? 9 : 11;
          continue;
        }
      } else {
        std::uint32_t dist;
        if (!rc.Bit(probs[kIsRepG1 + state])) {
          dist = rep1;
        } else {
          if (!rc.Bit(probs[kIsRepG2 + state])) {
            dist = rep2;
          } else {
            dist = rep3;
            rep3 = rep2;
          }
          rep2 = rep1;
        }
        rep1 = rep0;
        rep0 = dist;
      }
      len = DecodeLength(rc, probs + kRepLenCoder, posState);
      state = state < kLiteralStates ? 8 : 11;
    }

    if (rep0 >= valid) {
      result = LzmaResult::kBadData;
      break;
    }
    len += kMatchMinLen;
    std::uint32_t from = pos - rep0 - 1;
    if (from >= ringSize) from += ringSize;
    const std::uint32_t n = std::min(len, limit - pos);
    total += n;
    pendingLen_ = len - n;
    if (from < pos) {
      CopyMatch(dict + pos, dict + from, rep0 + 1, n);
      pos += n;
    } else if (from + n <= ringSize) {
      // The source is in the previous lap, at least kCopySlack bytes after the destination:
      // no piece overwrites what a later one reads.
      CopyMatch(dict + pos, dict + from, kCopySlack, n);
      pos += n;
    } else {
      // The source runs over the ring's end: byte by byte (once per lap at most).
      for (std::uint32_t i = 0; i < n; ++i) {
        dict[pos++] = dict[from++];
        if (from == ringSize) from = 0;
      }
    }
    prev = dict[pos - 1];
  }

  in = rc.In;
  rc_ = rc;
  pos_ = pos;
  total_ = total;
  state_ = state;
  reps_[0] = rep0;
  reps_[1] = rep1;
  reps_[2] = rep2;
  reps_[3] = rep3;
  return result;
}

bool LzmaDecoder::DecodeEndMarker(const std::uint8_t*& in) {
  RangeDecoder rc = rc_;
  rc.In = in;
  LzmaProb* const probs = probs_.data();
  const unsigned posState = static_cast<std::uint32_t>(total_) & ((1u << props_.Pb) - 1);
  bool marker = false;
  if (rc.Bit(probs[kIsMatch + state_ * kPosStatesMax + posState]) && !rc.Bit(probs[kIsRep + state_])) {
    const unsigned len = DecodeLength(rc, probs + kLenCoder, posState);
    marker = DecodeDistance(rc, probs, len, [](std::uint32_t) {}) == kEndMarkerDistance;
  }
  in = rc.In;
  rc_ = rc;
  return marker;
}

}  // namespace nq::codecs
