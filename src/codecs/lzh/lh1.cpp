// -lh1-: LZSS over a 4 KB ring (first position 4096 - 60, filled with spaces) whose symbols
// (256 bytes and match lengths 3 to 60) take an adaptive Huffman code: every symbol starts at
// count 1, each decode adds one to its leaf and the nodes above it, keeping the counts in
// order by swapping a node with the last one of equal count; at a root count of 0x8000 the
// tree is rebuilt from halved counts. A match's distance has its upper 6 bits in a fixed
// prefix code and the lower 6 bits plain.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "codecs/lzh/msb_bits.h"
#include "codecs/lzh/simple_codings.h"

namespace nq::codecs {
namespace {

constexpr int kRingSize = 4096;
constexpr int kMaxMatch = 60;
constexpr int kThreshold = 2;
constexpr int kSymbols = 256 - kThreshold + kMaxMatch;  // 314
constexpr int kNodes = kSymbols * 2 - 1;                // 627
constexpr int kRoot = kNodes - 1;
constexpr std::uint32_t kMaxCount = 0x8000;

// The upper distance bits' prefix code, looked up by the next 8 bits: the value and the code's
// length. Values 0, 1-3, 4-11, 12-23, 24-47, 48-63 take 3 to 8 bits, assigned in order.
struct DistanceCode {
  std::array<std::uint8_t, 256> Value{};
  std::array<std::uint8_t, 256> Length{};
  constexpr DistanceCode() {
    constexpr int kPerLength[] = {0, 0, 0, 1, 3, 8, 12, 24, 16};
    unsigned code = 0;
    int value = 0;
    for (int len = 3; len <= 8; ++len) {
      for (int k = 0; k < kPerLength[len]; ++k, ++code, ++value) {
        const unsigned first = code << (8 - len);
        for (unsigned i = 0; i < (1u << (8 - len)); ++i) {
          Value[first + i] = static_cast<std::uint8_t>(value);
          Length[first + i] = static_cast<std::uint8_t>(len);
        }
      }
      code <<= 1;
    }
  }
};
constexpr DistanceCode kDistanceCode;

class AdaptiveTree {
 public:
  AdaptiveTree() {
    for (int i = 0; i < kSymbols; ++i) {
      count_[i] = 1;
      child_[i] = i + kNodes;
      parent_[i + kNodes] = i;
    }
    for (int i = 0, j = kSymbols; j <= kRoot; i += 2, ++j) {
      count_[j] = count_[i] + count_[i + 1];
      child_[j] = i;
      parent_[i] = parent_[i + 1] = j;
    }
    count_[kNodes] = 0xFFFF;  // a sentinel above every count
    parent_[kRoot] = 0;
  }

  int Decode(MsbBits& bits) {
    int node = child_[kRoot];
    while (node < kNodes) {
      if (bits.Count() == 0) bits.Fill();
      node = child_[node + static_cast<int>(bits.Read(1))];
    }
    const int symbol = node - kNodes;
    Update(symbol);
    return symbol;
  }

 private:
  void Rebuild() {
    // The leaves, counts halved, gathered in order; then the inner nodes, each inserted where
    // its count keeps the list sorted.
    int j = 0;
    for (int i = 0; i < kNodes; ++i) {
      if (child_[i] >= kNodes) {
        count_[j] = (count_[i] + 1) / 2;
        child_[j] = child_[i];
        ++j;
      }
    }
    for (int i = 0, n = kSymbols; n < kNodes; i += 2, ++n) {
      const std::uint32_t c = count_[i] + count_[i + 1];
      int k = n - 1;
      while (c < count_[k]) --k;
      ++k;
      std::memmove(&count_[k + 1], &count_[k], sizeof(count_[0]) * static_cast<std::size_t>(n - k));
      count_[k] = c;
      std::memmove(&child_[k + 1], &child_[k], sizeof(child_[0]) * static_cast<std::size_t>(n - k));
      child_[k] = i;
    }
    for (int i = 0; i < kNodes; ++i) {
      const int k = child_[i];
      if (k >= kNodes) {
        parent_[k] = i;
      } else {
        parent_[k] = parent_[k + 1] = i;
      }
    }
  }

  void Update(int symbol) {
    if (count_[kRoot] == kMaxCount) Rebuild();
    int c = parent_[symbol + kNodes];
    do {
      const std::uint32_t k = ++count_[c];
      int l = c + 1;
      if (k > count_[l]) {
        while (k > count_[++l]) {
        }
        --l;
        count_[c] = count_[l];
        count_[l] = k;
        const int i = child_[c];
        parent_[i] = l;
        if (i < kNodes) parent_[i + 1] = l;
        const int j = child_[l];
        child_[l] = i;
        parent_[j] = c;
        if (j < kNodes) parent_[j + 1] = c;
        child_[c] = j;
        c = l;
      }
      c = parent_[c];
    } while (c != 0);
  }

  std::array<std::uint32_t, kNodes + 1> count_{};
  std::array<int, kNodes + kSymbols> parent_{};  // leaves' parents stand at kNodes + symbol
  std::array<int, kNodes> child_{};              // the left child; the right is child + 1
};

}  // namespace

DecodeEnd DecodeLh1(StreamInput& in, StreamWindow& out) {
  const auto tree = std::make_unique<AdaptiveTree>();
  std::array<std::uint8_t, kRingSize> ring;
  ring.fill(' ');
  std::uint32_t pos = kRingSize - kMaxMatch;
  MsbBits bits(in);
  while (!out.Full() && !out.Overrun && !out.Cancelled()) {
    bits.Fill();
    const int symbol = tree->Decode(bits);
    if (bits.Exhausted()) return out.Missing() > 0 ? DecodeEnd::CutShort : DecodeEnd::Done;
    if (symbol < 256) {
      out.Put(static_cast<std::uint8_t>(symbol));
      ring[pos] = static_cast<std::uint8_t>(symbol);
      pos = (pos + 1) & (kRingSize - 1);
      continue;
    }
    bits.Fill();
    const std::uint32_t peek = bits.Peek(8);
    const unsigned len = kDistanceCode.Length[peek];
    bits.Drop(len);
    const std::uint32_t distance = std::uint32_t{kDistanceCode.Value[peek]} << 6 | bits.Read(6);
    if (bits.Exhausted()) return out.Missing() > 0 ? DecodeEnd::CutShort : DecodeEnd::Done;
    std::uint32_t from = (pos - distance - 1) & (kRingSize - 1);
    const int length = symbol - 256 + kThreshold + 1;
    for (int k = 0; k < length && !out.Overrun; ++k) {
      const std::uint8_t b = ring[from];
      from = (from + 1) & (kRingSize - 1);
      out.Put(b);
      ring[pos] = b;
      pos = (pos + 1) & (kRingSize - 1);
    }
  }
  return DecodeEnd::Done;
}

}  // namespace nq::codecs
