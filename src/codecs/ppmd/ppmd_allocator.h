// The PPMd variant I sub-allocator: one block of the model's memory, with the text area (the
// symbols seen, growing up from the start) below the units area (12-byte units handed out in
// 38 sizes of 1 to 128 units). Contexts are taken from the top of the free gap, statistics from
// its bottom; freed blocks go to one list per size and are glued together when a size runs out.
// Everything is addressed by 32-bit offsets from the block's base (0 is the null reference).
#pragma once

#include <cstdint>

#include "os/large_buffer.h"

namespace nq::codecs::ppmd {

inline constexpr std::uint32_t kUnitSize = 12;
// Bytes past the end of the units area that may be read (never written): the symbol search and
// the sums of the exclusion path read whole groups of states.
inline constexpr std::uint32_t kReadSlack = 64;
inline constexpr unsigned kNumIndexes = 38;

// A symbol of a context: its count and the context that follows it (or a text position).
struct State {
  std::uint8_t Symbol;
  std::uint8_t Freq;
  std::uint16_t SuccessorLow;
  std::uint16_t SuccessorHigh;
};
static_assert(sizeof(State) == 6);

inline std::uint32_t Successor(const State* s) {
  return s->SuccessorLow | (std::uint32_t{s->SuccessorHigh} << 16);
}
inline void SetSuccessor(State* s, std::uint32_t v) {
  s->SuccessorLow = static_cast<std::uint16_t>(v);
  s->SuccessorHigh = static_cast<std::uint16_t>(v >> 16);
}

// A context, one unit. NumStats is the number of symbols less one; a context with one symbol
// keeps it in place of SummFreq and Stats (OneState).
struct Context {
  std::uint8_t NumStats;
  std::uint8_t Flags;
  std::uint16_t SummFreq;
  std::uint32_t Stats;
  std::uint32_t Suffix;
};
static_assert(sizeof(Context) == kUnitSize);

inline State* OneState(Context* c) {
  return reinterpret_cast<State*>(reinterpret_cast<std::uint8_t*>(c) + 2);
}

class Allocator {
 public:
  Allocator();

  // Takes size bytes for the model; false when the memory cannot be had.
  bool Allocate(std::uint32_t size);
  std::uint32_t Size() const { return size_; }

  // Empties the memory: no text, no units in use.
  void Reset();

  std::uint8_t* Base() const { return base_; }
  std::uint32_t Ref(const void* p) const {
    return static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(p) - base_);
  }
  Context* Ctx(std::uint32_t ref) const { return reinterpret_cast<Context*>(base_ + ref); }
  State* Stats(std::uint32_t ref) const { return reinterpret_cast<State*>(base_ + ref); }
  State* Stats(const Context* c) const { return Stats(c->Stats); }
  Context* Suffix(const Context* c) const { return Ctx(c->Suffix); }

  unsigned UnitsToIndex(unsigned nu) const { return units2Index_[nu - 1]; }
  unsigned IndexToUnits(unsigned index) const { return index2Units_[index]; }

  void* AllocUnits(unsigned index);
  // One unit for a context: from the top of the gap, the free list, or the rare path.
  Context* AllocContext();
  // Moves a block of oldNU units to a smaller one of newNU units.
  void* ShrinkUnits(void* oldPtr, unsigned oldNU, unsigned newNU);
  void FreeUnits(void* ptr, unsigned nu) { InsertNode(ptr, UnitsToIndex(nu)); }
  void InsertNode(void* node, unsigned index);
  // Frees one unit; the lowest unit of the area goes back to the text area.
  void SpecialFreeUnit(void* ptr);
  // Moves a block to a free one lower down when that brings it nearer the text area's end.
  void* MoveUnitsUp(void* oldPtr, unsigned nu);
  // Gives the free blocks at the bottom of the units area back to the text area.
  void ExpandTextArea();
  std::uint32_t UsedMemory() const;

  // The text area: symbols from TextStart() up to Text.
  std::uint8_t* TextStart() const { return base_ + alignOffset_; }
  std::uint8_t* Text = nullptr;
  std::uint8_t* UnitsStart = nullptr;
  std::uint8_t* LoUnit = nullptr;
  std::uint8_t* HiUnit = nullptr;
  std::uint32_t GlueCount = 0;

 private:
  struct Node {
    std::uint32_t Stamp;
    std::uint32_t Next;
    std::uint32_t NU;
  };
  static constexpr std::uint32_t kEmptyNode = 0xFFFFFFFF;

  Node* NodeAt(std::uint32_t ref) const { return reinterpret_cast<Node*>(base_ + ref); }
  void* RemoveNode(unsigned index);
  void SplitBlock(void* ptr, unsigned oldIndex, unsigned newIndex);
  void GlueFreeBlocks();
  void* AllocUnitsRare(unsigned index);

  os::LargeBuffer memory_;
  std::uint8_t* base_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t alignOffset_ = 0;
  std::uint32_t freeList_[kNumIndexes] = {};
  std::uint32_t stamps_[kNumIndexes] = {};  // blocks in each free list
  std::uint8_t index2Units_[kNumIndexes];
  std::uint8_t units2Index_[128];
};

}  // namespace nq::codecs::ppmd
