// Decoding a symbol and updating the counts of the contexts it was found in.
#include <cstring>
#include <utility>

#include "codecs/ppmd/ppmd_model.h"

namespace nq::codecs::ppmd {
namespace {

constexpr unsigned kMaxFreq = 124;
constexpr unsigned kIntBits = 7;
constexpr unsigned kPeriodBits = 7;
constexpr unsigned kBinScale = 1u << (kIntBits + kPeriodBits);
constexpr std::uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                          0x64A1, 0x5ABC, 0x6632, 0x6051};
constexpr std::uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

unsigned Mean(unsigned prob) { return (prob + (1u << (kPeriodBits - 2))) >> kPeriodBits; }

// The state's count, or 0 when its symbol is excluded (charMask 0). The mask is read four bytes
// wide (the array has spare bytes at its end): the count is below 256, so the AND keeps only the
// symbol's own byte and the sum needs no widening step.
std::uint32_t OpenFreq(const std::uint8_t* charMask, const State& s) {
  std::uint32_t mask;
  std::memcpy(&mask, charMask + s.Symbol, sizeof(mask));
  return s.Freq & mask;
}

}  // namespace

Model::Model() {
  ns2BSIndex_[0] = 0 << 1;
  ns2BSIndex_[1] = 1 << 1;
  std::memset(ns2BSIndex_ + 2, 2 << 1, 9);
  std::memset(ns2BSIndex_ + 11, 3 << 1, 256 - 11);
  unsigned i = 0;
  for (; i < 5; ++i) ns2Index_[i] = static_cast<std::uint8_t>(i);
  for (unsigned m = i, k = 1; i < 260; ++i) {
    ns2Index_[i] = static_cast<std::uint8_t>(m);
    if (--k == 0) k = (++m) - 4;
  }
}

void Model::Init(unsigned maxOrder, unsigned restoreMethod) {
  maxOrder_ = maxOrder;
  restoreMethod_ = restoreMethod;
  RestartModel();
  dummySee_.Shift = kPeriodBits;
  dummySee_.Summ = 0;
  dummySee_.Count = 64;
}

void Model::RestartModel() {
  mem_.Reset();
  orderFall_ = maxOrder_;
  runLength_ = initRL_ = -static_cast<std::int32_t>(maxOrder_ < 12 ? maxOrder_ : 12) - 1;
  prevSuccess_ = 0;

  // The root context, with every byte once.
  mem_.HiUnit -= kUnitSize;
  Context* root = reinterpret_cast<Context*>(mem_.HiUnit);
  minContext_ = maxContext_ = root;
  root->Suffix = 0;
  root->NumStats = 255;
  root->Flags = 0;
  root->SummFreq = 256 + 1;
  State* s = reinterpret_cast<State*>(mem_.LoUnit);
  mem_.LoUnit += (256 / 2) * kUnitSize;
  root->Stats = mem_.Ref(s);
  foundState_ = s;
  for (unsigned i = 0; i < 256; ++i) {
    s[i].Symbol = static_cast<std::uint8_t>(i);
    s[i].Freq = 1;
    SetSuccessor(&s[i], 0);
  }

  for (unsigned i = 0, m = 0; m < 25; ++m) {
    while (ns2Index_[i] == m) ++i;
    for (unsigned k = 0; k < 8; ++k) {
      const auto value = static_cast<std::uint16_t>(kBinScale - kInitBinEsc[k] / (i + 1));
      for (unsigned r = 0; r < 64; r += 8) binSumm_[m][k + r] = value;
    }
  }
  for (unsigned i = 0, m = 0; m < 24; ++m) {
    while (ns2Index_[i + 3] == m + 3) ++i;
    for (unsigned k = 0; k < 32; ++k) {
      See& see = see_[m][k];
      see.Shift = kPeriodBits - 4;
      see.Summ = static_cast<std::uint16_t>((2 * i + 5) << see.Shift);
      see.Count = 7;
    }
  }
}

std::uint16_t* Model::BinSumm() {
  const Context* mc = minContext_;
  const State* s = OneState(minContext_);
  return &binSumm_[ns2Index_[s->Freq - 1u]]
                  [ns2BSIndex_[mem_.Suffix(mc)->NumStats] + prevSuccess_ + mc->Flags +
                   ((runLength_ >> 26) & 0x20)];
}

Model::See* Model::MakeEscFreq(unsigned numMasked, std::uint32_t& escFreq) {
  const Context* mc = minContext_;
  const unsigned numStats = mc->NumStats;
  if (numStats == 0xFF) {
    escFreq = 1;
    return &dummySee_;
  }
  See* see = see_[ns2Index_[numStats + 2] - 3] + (mc->SummFreq > 11 * (numStats + 1)) +
             2 * (2 * numStats < mem_.Suffix(mc)->NumStats + numMasked) + mc->Flags;
  const unsigned r = see->Summ >> see->Shift;
  see->Summ = static_cast<std::uint16_t>(see->Summ - r);
  escFreq = r + (r == 0);
  return see;
}

void Model::UpdateSee(See* see) {
  if (see->Shift < kPeriodBits && --see->Count == 0) {
    see->Summ = static_cast<std::uint16_t>(see->Summ << 1);
    see->Count = static_cast<std::uint8_t>(3 << see->Shift++);
  }
}

// Binary contexts come first: more than half of the symbols are decoded in one, and the path
// stays free of the exclusion mask's setup.
inline int Model::DecodeSymbol(PpmdRangeDecoder& rc) {
  Context* const mc = minContext_;
  if (mc->NumStats != 0) return DecodeInContext(rc);
  std::uint16_t* prob = BinSumm();
  rc.ScaleBinary();
  if (!rc.Below(*prob)) return DecodeBinaryEscape(rc, prob);
  Prefetch(OneState(mc));
  rc.Decode(0, *prob);
  *prob = static_cast<std::uint16_t>(*prob + (1u << kIntBits) - Mean(*prob));
  foundState_ = OneState(mc);
  const std::uint8_t symbol = foundState_->Symbol;
  UpdateBin();
  return symbol;
}

int Model::DecodeBinaryEscape(PpmdRangeDecoder& rc, std::uint16_t* prob) {
  rc.Decode(*prob, kBinScale - *prob);
  *prob = static_cast<std::uint16_t>(*prob - Mean(*prob));
  initEsc_ = kExpEscape[*prob >> 10];
  std::uint8_t charMask[256 + 8];  // 0xFF for the symbols not yet excluded; see OpenFreq
  std::memset(charMask, 0xFF, sizeof(charMask));
  charMask[OneState(minContext_)->Symbol] = 0;
  prevSuccess_ = 0;
  return DecodeMasked(rc, charMask);
}

int Model::DecodeInContext(PpmdRangeDecoder& rc) {
  Context* const mc = minContext_;
  State* s = mem_.Stats(mc);
  rc.Scale(mc->SummFreq);
  std::uint32_t hiCnt = s->Freq;
  if (rc.Below(hiCnt)) {
    Prefetch(s);
    rc.Decode(0, s->Freq);
    foundState_ = s;
    const std::uint8_t symbol = s->Symbol;
    Update1First();
    return symbol;
  }
  prevSuccess_ = 0;
  unsigned i = mc->NumStats;
  do {
    if (rc.Below(hiCnt += (++s)->Freq)) {
      Prefetch(s);
      rc.Decode(hiCnt - s->Freq, s->Freq);
      foundState_ = s;
      const std::uint8_t symbol = s->Symbol;
      Update1();
      return symbol;
    }
  } while (--i);
  if (!rc.Below(mc->SummFreq)) return kBadData;
  rc.Decode(hiCnt, mc->SummFreq - hiCnt);
  std::uint8_t charMask[256 + 8];  // 0xFF for the symbols not yet excluded; see OpenFreq
  std::memset(charMask, 0xFF, sizeof(charMask));
  charMask[s->Symbol] = 0;
  i = mc->NumStats;
  do charMask[(--s)->Symbol] = 0;
  while (--i);
  return DecodeMasked(rc, charMask);
}

// Escapes to the shorter contexts until one has the symbol, leaving out the symbols of the
// contexts already tried.
int Model::DecodeMasked(PpmdRangeDecoder& rc, std::uint8_t* charMask) {
  for (;;) {
    const unsigned numMasked = minContext_->NumStats;
    do {
      ++orderFall_;
      if (minContext_->Suffix == 0) return kEndMarker;
      minContext_ = mem_.Suffix(minContext_);
    } while (minContext_->NumStats == numMasked);
    Context* const mc = minContext_;

    // The running totals of the open symbols' counts, four states a step without a branch per
    // state. The last step may run past the states (into the next block or the allocator's
    // slack): its extra totals are never used.
    State* const stats = mem_.Stats(mc);
    const unsigned numStates = mc->NumStats + 1u;
    std::uint32_t totals[256];
    {
      const State* s = stats;
      std::uint32_t* t = totals;
      std::uint32_t sum = 0;
      for (unsigned n = (numStates + 3) >> 2; n != 0; --n, s += 4, t += 4) {
        sum += OpenFreq(charMask, s[0]);
        t[0] = sum;
        sum += OpenFreq(charMask, s[1]);
        t[1] = sum;
        sum += OpenFreq(charMask, s[2]);
        t[2] = sum;
        sum += OpenFreq(charMask, s[3]);
        t[3] = sum;
      }
    }
    const std::uint32_t hiCnt = totals[numStates - 1];

    std::uint32_t freqSum;
    See* see = MakeEscFreq(numMasked, freqSum);
    freqSum += hiCnt;
    rc.Scale(freqSum);
    if (rc.Below(hiCnt)) {
      // The first state whose running total is above the code's count: an open one, as its
      // total grew.
      unsigned lo = 0;
      for (unsigned len = numStates; len > 1;) {
        const unsigned half = len >> 1;
        lo += rc.Below(totals[lo + half - 1]) ? 0 : half;
        len -= half;
      }
      State* s = stats + lo;
      Prefetch(s);
      rc.Decode(totals[lo] - s->Freq, s->Freq);
      UpdateSee(see);
      foundState_ = s;
      const std::uint8_t symbol = s->Symbol;
      Update2();
      return symbol;
    }
    if (!rc.Below(freqSum)) return kBadData;
    rc.Decode(hiCnt, freqSum - hiCnt);
    see->Summ = static_cast<std::uint16_t>(see->Summ + freqSum);
    {
      const State* s = stats;
      for (unsigned n = numStates >> 2; n != 0; --n, s += 4) {
        charMask[s[0].Symbol] = 0;
        charMask[s[1].Symbol] = 0;
        charMask[s[2].Symbol] = 0;
        charMask[s[3].Symbol] = 0;
      }
      // The last 0-3 states without a loop: the missing ones clear a spare byte.
      const unsigned rest = numStates & 3;
      charMask[rest > 0 ? s[0].Symbol : 256] = 0;
      charMask[rest > 1 ? s[1].Symbol : 256] = 0;
      charMask[rest > 2 ? s[2].Symbol : 256] = 0;
    }
  }
}

std::uint32_t Model::DecodeSymbols(PpmdRangeDecoder& rc, std::uint8_t* out, std::uint32_t count) {
  for (std::uint32_t n = 0; n < count; ++n) {
    const int symbol = DecodeSymbol(rc);
    if (symbol < 0) return n;
    out[n] = static_cast<std::uint8_t>(symbol);
  }
  return count;
}

void Model::NextContext() {
  Context* c = mem_.Ctx(Successor(foundState_));
  if (orderFall_ == 0 && reinterpret_cast<std::uint8_t*>(c) > mem_.Text) {
    minContext_ = maxContext_ = c;
  } else {
    UpdateModel();
    minContext_ = maxContext_;
  }
}

void Model::Update1() {
  State* s = foundState_;
  s->Freq = static_cast<std::uint8_t>(s->Freq + 4);
  minContext_->SummFreq = static_cast<std::uint16_t>(minContext_->SummFreq + 4);
  if (s[0].Freq > s[-1].Freq) {
    std::swap(s[0], s[-1]);
    foundState_ = --s;
    if (s->Freq > kMaxFreq) Rescale();
  }
  NextContext();
}

void Model::Update1First() {
  prevSuccess_ = 2u * foundState_->Freq >= minContext_->SummFreq;
  runLength_ += static_cast<std::int32_t>(prevSuccess_);
  minContext_->SummFreq = static_cast<std::uint16_t>(minContext_->SummFreq + 4);
  foundState_->Freq = static_cast<std::uint8_t>(foundState_->Freq + 4);
  if (foundState_->Freq > kMaxFreq) Rescale();
  NextContext();
}

void Model::UpdateBin() {
  foundState_->Freq = static_cast<std::uint8_t>(foundState_->Freq + (foundState_->Freq < 196));
  prevSuccess_ = 1;
  ++runLength_;
  NextContext();
}

void Model::Update2() {
  minContext_->SummFreq = static_cast<std::uint16_t>(minContext_->SummFreq + 4);
  foundState_->Freq = static_cast<std::uint8_t>(foundState_->Freq + 4);
  if (foundState_->Freq > kMaxFreq) Rescale();
  runLength_ = initRL_;
  UpdateModel();
  minContext_ = maxContext_;
}

// Halves the counts (keeping them sorted), drops the symbols whose count falls to 0, and moves
// the found symbol to the front.
void Model::Rescale() {
  Context* mc = minContext_;
  State* stats = mem_.Stats(mc);
  State* s = foundState_;
  if (s != stats) {
    const State found = *s;
    for (; s != stats; --s) s[0] = s[-1];
    *s = found;
  }
  unsigned escFreq = mc->SummFreq - s->Freq;
  s->Freq = static_cast<std::uint8_t>(s->Freq + 4);
  const unsigned adder = orderFall_ != 0;
  s->Freq = static_cast<std::uint8_t>((s->Freq + adder) >> 1);
  unsigned sumFreq = s->Freq;

  unsigned i = mc->NumStats;
  do {
    escFreq -= (++s)->Freq;
    s->Freq = static_cast<std::uint8_t>((s->Freq + adder) >> 1);
    sumFreq += s->Freq;
    if (s[0].Freq > s[-1].Freq) {
      // The states before s are sorted: a binary search finds where s belongs (after those
      // with a count at least as high), and the ones in between move up in one go.
      State* s1 = stats;
      for (auto n = static_cast<std::size_t>(s - stats); n != 0;) {
        const std::size_t half = n >> 1;
        if (s1[half].Freq >= s->Freq) {
          s1 += half + 1;
          n -= half + 1;
        } else {
          n = half;
        }
      }
      const State moved = *s;
      std::memmove(s1 + 1, s1, static_cast<std::size_t>(s - s1) * sizeof(State));
      *s1 = moved;
    }
  } while (--i);

  if (s->Freq == 0) {
    const unsigned numStats = mc->NumStats;
    do ++i;
    while ((--s)->Freq == 0);
    escFreq += i;
    mc->NumStats = static_cast<std::uint8_t>(mc->NumStats - i);
    const unsigned oldNU = (numStats + 2) >> 1;
    if (mc->NumStats == 0) {
      State only = *stats;
      only.Freq = static_cast<std::uint8_t>((2 * only.Freq + escFreq - 1) / escFreq);
      if (only.Freq > kMaxFreq / 3) only.Freq = kMaxFreq / 3;
      mem_.FreeUnits(stats, oldNU);
      mc->Flags = static_cast<std::uint8_t>((mc->Flags & 0x10) + 0x08 * (only.Symbol >= 0x40));
      *(foundState_ = OneState(mc)) = only;
      return;
    }
    const unsigned newNU = (mc->NumStats + 2u) >> 1;
    if (oldNU != newNU) mc->Stats = mem_.Ref(mem_.ShrinkUnits(stats, oldNU, newNU));
    unsigned flags = mc->Flags & ~0x08u;
    s = mem_.Stats(mc);
    flags |= 0x08 * (s->Symbol >= 0x40);
    i = mc->NumStats;
    do flags |= 0x08 * ((++s)->Symbol >= 0x40);
    while (--i);
    mc->Flags = static_cast<std::uint8_t>(flags);
  }
  mc->SummFreq = static_cast<std::uint16_t>(sumFreq + escFreq - (escFreq >> 1));
  mc->Flags |= 0x04;
  foundState_ = mem_.Stats(mc);
}

}  // namespace nq::codecs::ppmd
