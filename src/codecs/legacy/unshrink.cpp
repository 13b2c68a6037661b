// Method 1: dynamic LZW with 9- to 13-bit codes, where code 256 announces either a wider code
// size (sub-code 1) or a partial clear of the table's leaves (sub-code 2).
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "codecs/legacy/legacy_stage.h"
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
  // Where a code's string was last written out, and its length; 0 when the code's chain is not
  // known to be sound (only damaged data makes such codes): those are always walked. Set when
  // a code is added, read only for codes in use.
  std::array<std::uint64_t, kTableSize> Where;
  std::array<std::uint16_t, kTableSize> Length;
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

// The recent output in one piece, so that a string written before can be copied instead of
// walked through the table. It keeps at least the last 64 KB.
class History {
 public:
  static constexpr std::size_t kKeep = std::size_t{1} << 16;

  // Room for n more bytes (n <= kTableSize + 1); earlier pointers may move.
  std::uint8_t* Reserve(std::size_t n) {
    if (fill_ + n > kKeep * 2 + kTableSize + 1) {
      std::memmove(bytes_.get(), bytes_.get() + fill_ - kKeep, kKeep);
      base_ += fill_ - kKeep;
      fill_ = kKeep;
    }
    return bytes_.get() + fill_;
  }
  void Commit(std::size_t n) { fill_ += n; }
  std::uint64_t End() const { return base_ + fill_; }
  // The byte at an absolute output position, or null when it is no longer kept.
  const std::uint8_t* At(std::uint64_t position) const {
    return position >= base_ ? bytes_.get() + (position - base_) : nullptr;
  }

 private:
  static constexpr std::size_t kSize = kKeep * 2 + kTableSize + 1 + kStackSlack;
  // Not cleared: only bytes written are read (copies may read a few beyond, into the slack,
  // and those land past the string's end).
  std::unique_ptr<std::uint8_t[]> bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(kSize);
  std::uint64_t base_ = 0;
  std::size_t fill_ = 0;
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

  History history;
  // Appends the string just placed in the history to the output stage.
  auto emit = [&](const std::uint8_t* bytes, std::uint32_t n) {
    if (count + n < kLegacyBlockSize) {
      for (std::uint32_t i = 0; i < n; i += 8) std::memcpy(out + count + i, bytes + i, 8);
      count += n;
    } else {
      save();
      io.PutBytes(bytes, n);
      load();
    }
  };

  std::int64_t code = readCode(9);
  if (code < 0) return raise(kMsgBadBlock);
  std::uint8_t last = static_cast<std::uint8_t>(code);
  *history.Reserve(1) = last;
  history.Commit(1);
  emit(history.At(0), 1);
  unsigned size = 9;
  int old = static_cast<int>(code);
  std::uint64_t previousStart = 0;  // where the previous code's string was written
  std::uint32_t previousLength = 1;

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

    const std::uint64_t start = history.End();
    std::uint32_t length = 0;
    const int current = static_cast<int>(code);
    if (current < kControlCode) {
      last = static_cast<std::uint8_t>(current);
      *history.Reserve(1) = last;
      length = 1;
    } else if (current > kControlCode && ParentOf(t.Nodes[current]) != kFree &&
               t.Length[current] != 0) {
      // A sound code: its string was written before; copy it if it is still kept.
      std::uint8_t* d = history.Reserve(t.Length[current]);
      if (const std::uint8_t* s = history.At(t.Where[current])) {
        length = t.Length[current];
        for (std::uint32_t i = 0; i < length; i += 8) std::memcpy(d + i, s + i, 8);
        last = *s;
      }
    }
    if (length == 0) {
      std::uint8_t* first = end;
      int cur = current;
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
      std::uint8_t* d = history.Reserve(1 + tail);
      d[0] = last;
      for (std::uint32_t i = 0; i < tail; i += 8) std::memcpy(d + 1 + i, first + i, 8);
      length = 1 + tail;
    }
    history.Commit(length);
    emit(history.At(start), length);

    if (t.NextFree <= kMaxCode) {
      const int added = t.FreeList[t.NextFree - kFirstFreeCode];
      ++t.NextFree;
      // The new string is the previous one and this one's first character, which stand
      // together in the output: sound when the previous code was.
      const bool sound = old < kControlCode || (old > kControlCode &&
                                                ParentOf(t.Nodes[old]) != kFree &&
                                                t.Length[old] != 0);
      t.Nodes[added] = Node(old, last);
      ++t.ChildCount[old];
      t.Where[added] = previousStart;
      t.Length[added] = static_cast<std::uint16_t>(sound ? previousLength + 1 : 0);
    }
    old = current;
    previousStart = start;
    previousLength = length;
  }
  save();
  return 0;
}

}  // namespace nq::codecs
