// The PPMd variant I (revision 1) model, decoding side: contexts of up to MaxOrder symbols,
// binary contexts with their own escape estimates, secondary escape estimation (SEE) for
// contexts with masked symbols, and the two ways of going on when the memory is full:
// restarting the model or cutting it down.
#pragma once

#include <cstdint>

#include "codecs/ppmd/ppmd_allocator.h"
#include "codecs/ppmd/ppmd_range_decoder.h"

namespace nq::codecs::ppmd {

inline constexpr unsigned kMinOrder = 2;
inline constexpr unsigned kMaxOrder = 16;
inline constexpr unsigned kRestoreRestart = 0;
inline constexpr unsigned kRestoreCutOff = 1;

inline constexpr int kEndMarker = -1;
inline constexpr int kBadData = -2;

class Model {
 public:
  Model();

  // Takes the model's memory; false when it cannot be had.
  bool Allocate(std::uint32_t memorySize) { return mem_.Allocate(memorySize); }
  // Starts a stream: maxOrder in [2, 16], restoreMethod 0 (restart) or 1 (cut off).
  void Init(unsigned maxOrder, unsigned restoreMethod);
  // Decodes up to count symbols into out; returns how many, fewer when a symbol was kEndMarker
  // or kBadData.
  std::uint32_t DecodeSymbols(PpmdRangeDecoder& rc, std::uint8_t* out, std::uint32_t count);

 private:
  // Adaptive escape estimate of a group of contexts.
  struct See {
    std::uint16_t Summ;
    std::uint8_t Shift;
    std::uint8_t Count;
  };

  // Starts loading the context that follows s: the next symbol is decoded in it.
  void Prefetch(const State* s) const { __builtin_prefetch(mem_.Base() + Successor(s)); }

  // The next symbol (0-255), kEndMarker, or kBadData.
  int DecodeSymbol(PpmdRangeDecoder& rc);
  int DecodeBinaryEscape(PpmdRangeDecoder& rc, std::uint16_t* prob);
  int DecodeInContext(PpmdRangeDecoder& rc);
  int DecodeMasked(PpmdRangeDecoder& rc, std::uint8_t* charMask);

  void RestartModel();
  std::uint16_t* BinSumm();
  See* MakeEscFreq(unsigned numMasked, std::uint32_t& escFreq);
  static void UpdateSee(See* see);

  void Update1();
  void Update1First();
  void UpdateBin();
  void Update2();
  void NextContext();
  void Rescale();

  void UpdateModel();
  Context* CreateSuccessors(bool skip, State* s1, Context* c);
  Context* ReduceOrder(State* s1, Context* c);
  void RestoreModel(Context* c1);
  std::uint32_t CutOff(Context* ctx, unsigned order);
  void Refresh(Context* ctx, unsigned oldNU, unsigned scale);

  Allocator mem_;
  Context* minContext_ = nullptr;
  Context* maxContext_ = nullptr;
  State* foundState_ = nullptr;
  unsigned orderFall_ = 0;
  unsigned initEsc_ = 0;
  unsigned prevSuccess_ = 0;
  unsigned maxOrder_ = 0;
  unsigned restoreMethod_ = 0;
  std::int32_t runLength_ = 0;
  std::int32_t initRL_ = 0;

  std::uint8_t ns2Index_[260];
  std::uint8_t ns2BSIndex_[256];
  See dummySee_{};
  See see_[24][32];
  std::uint16_t binSumm_[25][64];
};

}  // namespace nq::codecs::ppmd
