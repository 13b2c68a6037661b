// Method 1: dynamic LZW with 9- to 13-bit codes, where code 256 announces either a wider code
// size (sub-code 1) or a partial clear of the table's leaves (sub-code 2).
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "codecs/legacy_stage.h"
#include "codecs/method_decoders.h"

namespace nq::codecs {
namespace {

constexpr int kControlCode = 256;
constexpr int kFirstFreeCode = 257;
constexpr int kMaxCode = 8191;
constexpr int kTableSize = kMaxCode + 1;
constexpr int kFree = -1;
constexpr std::uint32_t kStackSlack = 16;

// A code's entry packs its parent (above bit 8; -1 for a free code) and its last character.
constexpr std::int32_t Node(int parent, std::uint8_t character) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(parent) << 8) | character;
}
constexpr int ParentOf(std::int32_t node) { return node >> 8; }
constexpr std::uint8_t CharacterOf(std::int32_t node) { return static_cast<std::uint8_t>(node); }
constexpr std::int32_t kFreeNode = Node(kFree, 0);

struct ShrinkTables {
  std::array<std::int32_t, kTableSize> Nodes;
  std::array<std::uint16_t, kTableSize> ChildCount;
  std::array<std::uint16_t, kTableSize - kFirstFreeCode> FreeList;
  int NextFree = kFirstFreeCode;
  // A string is collected from its last character backwards; the slack lets it be copied out
  // in whole words.
  std::array<std::uint8_t, kTableSize + kStackSlack> Stack{};

  ShrinkTables() {
    for (int i = 0; i < kTableSize; ++i) {
      Nodes[i] = i < 256 ? Node(kFree, static_cast<std::uint8_t>(i)) : kFreeNode;
    }
    ChildCount.fill(0);
    for (int i = kFirstFreeCode; i < kTableSize; ++i) {
      FreeList[i - kFirstFreeCode] = static_cast<std::uint16_t>(i);
    }
  }

  // Frees every code that has no children (leaves and codes never used); the freed codes are
  // handed out again lowest first. Codes left childless by this clearing stay: the childless
  // set is taken before any parent loses a child.
  void PartialClear() {
    std::array<std::uint16_t, kTableSize - kFirstFreeCode> childless;
    int count = 0;
    for (int code = kFirstFreeCode; code < kTableSize; ++code) {
      childless[count] = static_cast<std::uint16_t>(code);
      count += ChildCount[code] == 0;  // branch-free: the test is a coin toss
    }
    NextFree = kTableSize - count;
    std::memcpy(&FreeList[NextFree - kFirstFreeCode], childless.data(),
                sizeof(childless[0]) * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const int code = childless[i];
      const int parent = ParentOf(Nodes[code]);
      if (parent == kFree) continue;  // still free since the last clear
      --ChildCount[parent];
      Nodes[code] = kFreeNode;
    }
  }
};

}  // namespace

int DecodeUnshrink(DecoderContext& ctx) {
  LegacyIo io(ctx);
  LegacyStage& stage = io.Stage();
  auto tables = std::make_unique<ShrinkTables>();
  ShrinkTables& t = *tables;
  std::uint8_t* const out = stage.Output.data();

  // The bit buffer and output count live in locals; they go back to the stage around every
  // call that may read input, write output or notice a cancel.
  std::uint64_t bb = stage.BitBuffer;
  unsigned bc = stage.BitCount;
  std::uint32_t count = stage.OutputCount;
  auto save = [&] {
    stage.BitBuffer = bb;
    stage.BitCount = bc;
    stage.OutputCount = count;
  };
  auto load = [&] {
    bb = stage.BitBuffer;
    bc = stage.BitCount;
    count = stage.OutputCount;
  };
  // A code of `size` bits, or -1 at the end of the input. Sizes past 32 (only damaged data
  // reaches them) are read in pieces and give a value above every valid code when any of the
  // high bits is set.
  auto readCode = [&](unsigned size) -> std::int64_t {
    if (size > 32) {
      save();
      std::int64_t value = io.ReadBits(32);
      for (unsigned left = size - 32; left > 0 && value >= 0;) {
        const unsigned piece = left < 32 ? left : 32;
        const std::int64_t high = io.ReadBits(piece);
        value = high < 0 ? -1 : high != 0 ? std::int64_t{1} << 40 : value;
        left -= piece;
      }
      load();
      return value;
    }
    if (bc < size) {
      save();
      io.Refill();
      load();
      if (bc < size) return -1;
    }
    const auto value = static_cast<std::int64_t>(bb & ((std::uint64_t{1} << size) - 1));
    bb >>= size;
    bc -= size;
    return value;
  };
  auto raise = [&](int message) {
    save();
    ctx.RaiseError(message);
    return -1;
  };

  std::int64_t code = readCode(9);
  if (code < 0) return raise(kMsgBadBlock);
  std::uint8_t last = static_cast<std::uint8_t>(code);
  save();
  io.PutByte(last);
  load();
  unsigned size = 9;
  int old = static_cast<int>(code);

  std::uint8_t* const end = t.Stack.data() + kTableSize;
  for (;;) {
    code = readCode(size);
    if (code < 0) break;
    if (code == kControlCode) {
      const std::int64_t sub = readCode(size);
      if (sub == 1) {
        ++size;
      } else if (sub == 2) {
        t.PartialClear();
      } else {
        return raise(kMsgBadBlock);
      }
      continue;
    }
    if (code > kMaxCode) return raise(kMsgBadBlock);

    std::uint8_t* first = end;
    int cur = static_cast<int>(code);
    if (cur > kControlCode && ParentOf(t.Nodes[cur]) == kFree) {
      // Not defined yet: the previous string followed by its own first character.
      *--first = last;
      cur = old;
    }
    while (cur > kControlCode) {
      if (first == t.Stack.data()) {
        save();
        io.Flush();
        load();
        return raise(kMsgStackOverflow);
      }
      const std::int32_t node = t.Nodes[cur];
      *--first = CharacterOf(node);
      cur = ParentOf(node);
    }
    if (cur < 0) return raise(kMsgBadBlock);  // a chain through a free code: damaged data
    last = CharacterOf(t.Nodes[cur]);
    const auto tail = static_cast<std::uint32_t>(end - first);
    if (count + 1 + tail < kLegacyBlockSize) {
      out[count] = last;
      for (std::uint32_t i = 0; i < tail; i += 8) std::memcpy(out + count + 1 + i, first + i, 8);
      count += 1 + tail;
    } else {
      save();
      io.PutByte(last);
      io.PutBytes(first, tail);
      load();
    }

    if (t.NextFree <= kMaxCode) {
      const int added = t.FreeList[t.NextFree - kFirstFreeCode];
      ++t.NextFree;
      t.Nodes[added] = Node(old, last);
      ++t.ChildCount[old];
    }
    old = static_cast<int>(code);
  }
  save();
  return 0;
}

}  // namespace nq::codecs
