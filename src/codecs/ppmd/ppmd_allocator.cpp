/*
 * Carves the model memory into a text area growing up from the bottom and a units area above it,
 * with one offset-linked free list per size. Requests try the exact list first, then the gap
 * between LoUnit (growing up) and HiUnit (contexts, growing down), then AllocUnitsRare. That path
 * glues neighbouring free blocks, splits a larger one or takes units from the text area's end.
 * Allocate must come before Reset, and Reset before any allocation.
 */
#include "codecs/ppmd/ppmd_allocator.h"

#include <cstring>


namespace nq::codecs::ppmd {

Allocator::Allocator() {
  // Sizes of 1-4 units by 1, up to 12 by 2, up to 24 by 3, then by 4 up to 128.
  unsigned k = 0;
  for (unsigned i = 0; i < kNumIndexes; ++i) {
    // Indexes 0-3 step by 1 unit, 4-7 by 2, 8-11 by 3 and the other 26 by 4, up to 128.
    // units2Index_ maps each count to the smallest size that holds it, e.g. 5 units to index 4 (6
    // units).
    unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
    do units2Index_[k++] = static_cast<std::uint8_t>(i);
    while (--step);
    index2Units_[i] = static_cast<std::uint8_t>(k);
  }
}

bool Allocator::Allocate(std::uint32_t size) {
  // The offset makes the units area's top, and so every unit, 4-byte aligned; it also keeps
  // every reference into the memory above 0.
  const std::uint32_t alignOffset = 4 - (size & 3);
  const std::size_t total = std::size_t{alignOffset} + size + kUnitSize + kReadSlack;
  if (!memory_.Allocate(total)) return false;
  base_ = memory_.Data();
  std::memset(base_ + total - kReadSlack, 0, kReadSlack);
  size_ = size;
  alignOffset_ = alignOffset;
  return true;
}

void Allocator::Reset() {
  std::memset(freeList_, 0, sizeof(freeList_));
  std::memset(stamps_, 0, sizeof(stamps_));
  Text = TextStart();
  HiUnit = Text + size_;
  // About 7/8 of the memory goes to units, rounded to whole units: size 1048576 gives 1048576/8/12
  // = 10922, and 10922 times 7 times 12 is 917448 bytes. The gap between LoUnit and HiUnit thus
  // stays a multiple of 12 bytes.
  LoUnit = UnitsStart = HiUnit - size_ / 8 / kUnitSize * 7 * kUnitSize;
  GlueCount = 0;
}

void Allocator::InsertNode(void* node, unsigned index) {
  Node* n = static_cast<Node*>(node);
  // The kEmptyNode stamp is what GlueFreeBlocks and ExpandTextArea test to recognise a free block;
  // stamps_ counts the blocks in each list for UsedMemory.
  n->Stamp = kEmptyNode;
  n->Next = freeList_[index];
  n->NU = index2Units_[index];
  freeList_[index] = Ref(node);
  ++stamps_[index];
}

void* Allocator::RemoveNode(unsigned index) {
  Node* n = NodeAt(freeList_[index]);
  freeList_[index] = n->Next;
  --stamps_[index];
  return n;
}

void Allocator::SplitBlock(void* ptr, unsigned oldIndex, unsigned newIndex) {
  // A remainder of no exact size splits into the next smaller size plus a 1-3 unit piece, whose
  // index is its unit count less one. Keeping 1 of 128 units leaves 127, freed as 124 units (index
  // 36) and 3 units (index 2).
  const unsigned nu = index2Units_[oldIndex] - index2Units_[newIndex];
  std::uint8_t* rest = static_cast<std::uint8_t*>(ptr) + index2Units_[newIndex] * kUnitSize;
  unsigned i = UnitsToIndex(nu);
  if (index2Units_[i] != nu) {
    const unsigned k = index2Units_[--i];
    InsertNode(rest + k * kUnitSize, nu - k - 1);
  }
  InsertNode(rest, i);
}

void Allocator::GlueFreeBlocks() {
  std::uint32_t head = 0;
  std::uint32_t* prev = &head;
  // The next gluing waits for 8192 failed searches in AllocUnitsRare. stamps_ restarts at 0
  // because the refill below counts every block again through InsertNode.
  GlueCount = 1 << 13;
  std::memset(stamps_, 0, sizeof(stamps_));

  // The root context sits in the top unit, so only the gap's bottom needs a guard.
  if (LoUnit != HiUnit) reinterpret_cast<Node*>(LoUnit)->Stamp = 0;

  // Chains every free block, each merged with the free blocks that follow it in memory.
  for (unsigned i = 0; i < kNumIndexes; ++i) {
    std::uint32_t next = freeList_[i];
    freeList_[i] = 0;
    while (next != 0) {
      Node* node = NodeAt(next);
      // NU 0 marks a block already absorbed by a lower neighbour. It may have been chained before
      // it was absorbed, so the refill loop skips NU 0 as well.
      if (node->NU != 0) {
        *prev = next;
        prev = &node->Next;
        for (;;) {
          Node* following = node + node->NU;
          if (following->Stamp != kEmptyNode) break;
          node->NU += following->NU;
          following->NU = 0;
        }
      }
      next = node->Next;
    }
  }
  *prev = 0;

  // Refills the lists, cutting blocks larger than 128 units.
  while (head != 0) {
    Node* node = NodeAt(head);
    head = node->Next;
    unsigned nu = node->NU;
    if (nu == 0) continue;
    for (; nu > 128; nu -= 128, node += 128) InsertNode(node, kNumIndexes - 1);
    unsigned i = UnitsToIndex(nu);
    if (index2Units_[i] != nu) {
      const unsigned k = index2Units_[--i];
      InsertNode(node + k, nu - k - 1);
    }
    InsertNode(node, i);
  }
}

void* Allocator::AllocUnitsRare(unsigned index) {
  if (GlueCount == 0) {
    GlueFreeBlocks();
    if (freeList_[index] != 0) return RemoveNode(index);
  }
  unsigned i = index;
  do {
    if (++i == kNumIndexes) {
      // No larger free block: take the units from the text area's end.
      const std::uint32_t bytes = index2Units_[index] * kUnitSize;
      --GlueCount;
      // Bytes are taken from the text area only while strictly more than the needed count lie
      // between Text and UnitsStart; otherwise the request fails with nullptr.
      if (static_cast<std::uint32_t>(UnitsStart - Text) > bytes) return UnitsStart -= bytes;
      return nullptr;
    }
  } while (freeList_[i] == 0);
  void* block = RemoveNode(i);
  SplitBlock(block, i, index);
  return block;
}

void* Allocator::AllocUnits(unsigned index) {
  if (freeList_[index] != 0) return RemoveNode(index);
  const std::uint32_t bytes = index2Units_[index] * kUnitSize;
  if (bytes <= static_cast<std::uint32_t>(HiUnit - LoUnit)) {
    void* block = LoUnit;
    LoUnit += bytes;
    return block;
  }
  return AllocUnitsRare(index);
}

Context* Allocator::AllocContext() {
  if (HiUnit != LoUnit) return reinterpret_cast<Context*>(HiUnit -= kUnitSize);
  if (freeList_[0] != 0) return static_cast<Context*>(RemoveNode(0));
  return static_cast<Context*>(AllocUnitsRare(0));
}

void* Allocator::ShrinkUnits(void* oldPtr, unsigned oldNU, unsigned newNU) {
  const unsigned i0 = UnitsToIndex(oldNU);
  const unsigned i1 = UnitsToIndex(newNU);
  if (i0 == i1) return oldPtr;
  // If a free block of the smaller size exists, it takes the data and the whole old block is
  // freed; otherwise the old block is split in place and keeps its address.
  if (freeList_[i1] != 0) {
    void* ptr = RemoveNode(i1);
    std::memmove(ptr, oldPtr, newNU * kUnitSize);
    InsertNode(oldPtr, i0);
    return ptr;
  }
  SplitBlock(oldPtr, i0, i1);
  return oldPtr;
}

void Allocator::SpecialFreeUnit(void* ptr) {
  if (static_cast<std::uint8_t*>(ptr) != UnitsStart)
    InsertNode(ptr, 0);
  else
    UnitsStart += kUnitSize;
}

void* Allocator::MoveUnitsUp(void* oldPtr, unsigned nu) {
  const unsigned index = UnitsToIndex(nu);
  // The block moves only when it lies within 16 KB above UnitsStart and its size's list head lies
  // above it. An empty list has head 0, which every block's offset exceeds, since alignOffset is
  // at least 1.
  if (static_cast<std::uint8_t*>(oldPtr) > UnitsStart + 16 * 1024 ||
      Ref(oldPtr) > freeList_[index])
    return oldPtr;
  void* ptr = RemoveNode(index);
  std::memmove(ptr, oldPtr, nu * kUnitSize);
  if (static_cast<std::uint8_t*>(oldPtr) != UnitsStart)
    InsertNode(oldPtr, index);
  else
    UnitsStart += index2Units_[index] * kUnitSize;
  return ptr;
}

void Allocator::ExpandTextArea() {
  std::uint32_t count[kNumIndexes] = {};
  if (LoUnit != HiUnit) reinterpret_cast<Node*>(LoUnit)->Stamp = 0;

  Node* node = reinterpret_cast<Node*>(UnitsStart);
  // Consecutive free blocks from UnitsStart are handed to the text area. Setting their stamp to 0
  // lets the next loop find and unlink them, counted per size.
  for (; node->Stamp == kEmptyNode; node += node->NU) {
    node->Stamp = 0;
    ++count[UnitsToIndex(node->NU)];
  }
  UnitsStart = reinterpret_cast<std::uint8_t*>(node);

  // Unlinks the blocks just given back (their stamp is now 0).
  for (unsigned i = 0; i < kNumIndexes; ++i) {
    std::uint32_t* next = &freeList_[i];
    while (count[i] != 0) {
      Node* n = NodeAt(*next);
      while (n->Stamp == 0) {
        *next = n->Next;
        n = NodeAt(*next);
        --stamps_[i];
        if (--count[i] == 0) break;
      }
      next = &n->Next;
    }
  }
}

std::uint32_t Allocator::UsedMemory() const {
  std::uint32_t units = 0;
  // Used memory is the total less the gap, less the space between Text and UnitsStart, less all
  // listed free blocks.
  for (unsigned i = 0; i < kNumIndexes; ++i) units += stamps_[i] * index2Units_[i];
  return size_ - static_cast<std::uint32_t>(HiUnit - LoUnit) -
         static_cast<std::uint32_t>(UnitsStart - Text) - units * kUnitSize;
}

}  // namespace nq::codecs::ppmd
