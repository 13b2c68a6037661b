// Method 1: dynamic LZW with 9- to 13-bit codes, where code 256 announces either a wider code
// size (sub-code 1) or a partial clear of the table's leaves (sub-code 2).
#include <array>
#include <cstdint>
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

struct ShrinkTables {
  std::array<std::int16_t, kTableSize> Parent;
  std::array<std::uint8_t, kTableSize> Character;
  std::array<std::uint16_t, kTableSize> ChildCount;
  std::array<std::uint16_t, kTableSize - kFirstFreeCode> FreeList;
  int NextFree = kFirstFreeCode;
  std::array<std::uint8_t, kTableSize> Stack;

  ShrinkTables() {
    Parent.fill(kFree);
    ChildCount.fill(0);
    for (int i = 0; i < kTableSize; ++i) Character[i] = i < 256 ? static_cast<std::uint8_t>(i) : 0;
    for (int i = kFirstFreeCode; i < kTableSize; ++i) {
      FreeList[i - kFirstFreeCode] = static_cast<std::uint16_t>(i);
    }
  }

  // Frees every code that has no children (leaves and codes never used); the freed codes are
  // handed out again lowest first. Codes left childless by this clearing stay.
  void PartialClear() {
    std::array<std::uint16_t, kTableSize - kFirstFreeCode> childless;
    int count = 0;
    for (int code = kFirstFreeCode; code < kTableSize; ++code) {
      if (ChildCount[code] == 0) childless[count++] = static_cast<std::uint16_t>(code);
    }
    NextFree = kTableSize;
    while (count > 0) {
      const int code = childless[--count];
      if (Parent[code] != kFree) --ChildCount[Parent[code]];
      Parent[code] = kFree;
      Character[code] = 0;
      ChildCount[code] = 0;
      --NextFree;
      FreeList[NextFree - kFirstFreeCode] = static_cast<std::uint16_t>(code);
    }
  }
};

// A code of `size` bits; sizes past 32 (only reached by damaged data) are read in pieces and
// give a value above every valid code when any of the high bits is set.
std::int64_t ReadCode(LegacyIo& io, unsigned size) {
  if (size <= 32) return io.ReadBits(size);
  std::int64_t value = io.ReadBits(32);
  if (value < 0) return -1;
  for (unsigned left = size - 32; left > 0;) {
    const unsigned piece = left < 32 ? left : 32;
    const std::int64_t high = io.ReadBits(piece);
    if (high < 0) return -1;
    if (high != 0) value = std::int64_t{1} << 40;
    left -= piece;
  }
  return value;
}

}  // namespace

int DecodeUnshrink(DecoderContext& ctx) {
  LegacyIo io(ctx);
  auto tables = std::make_unique<ShrinkTables>();
  ShrinkTables& t = *tables;

  std::int64_t code = io.ReadBits(9);
  if (code < 0) {
    ctx.RaiseError(kMsgBadBlock);
    return -1;
  }
  std::uint8_t last = static_cast<std::uint8_t>(code);
  io.PutByte(last);
  unsigned size = 9;
  int old = static_cast<int>(code);

  for (;;) {
    code = ReadCode(io, size);
    if (code < 0) break;
    if (code == kControlCode) {
      const std::int64_t sub = ReadCode(io, size);
      if (sub == 1) {
        ++size;
      } else if (sub == 2) {
        t.PartialClear();
      } else {
        ctx.RaiseError(kMsgBadBlock);
        return -1;
      }
      continue;
    }
    if (code > kMaxCode) {
      ctx.RaiseError(kMsgBadBlock);
      return -1;
    }

    // The string is collected from its last character backwards, filling the stack downwards.
    std::uint8_t* const end = t.Stack.data() + t.Stack.size();
    std::uint8_t* first = end;
    int cur = static_cast<int>(code);
    if (cur > kControlCode && t.Parent[cur] == kFree) {
      // Not defined yet: the previous string followed by its own first character.
      *--first = last;
      cur = old;
    }
    while (cur > kControlCode) {
      if (first == t.Stack.data()) {
        io.Flush();
        ctx.RaiseError(kMsgStackOverflow);
        return -1;
      }
      *--first = t.Character[cur];
      cur = t.Parent[cur];
    }
    if (cur < 0) {
      // A chain through a free code: only damaged data builds one.
      ctx.RaiseError(kMsgBadBlock);
      return -1;
    }
    last = t.Character[cur];
    io.PutByte(last);
    io.PutBytes(first, static_cast<std::uint32_t>(end - first));

    if (t.NextFree <= kMaxCode) {
      const int added = t.FreeList[t.NextFree - kFirstFreeCode];
      ++t.NextFree;
      t.Parent[added] = static_cast<std::int16_t>(old);
      t.Character[added] = last;
      ++t.ChildCount[old];
    }
    old = static_cast<int>(code);
  }
  return 0;
}

}  // namespace nq::codecs
