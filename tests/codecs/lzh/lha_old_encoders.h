// Encoders for the older LHA codings, for the tests: LArc's -lzs- and -lz5- (matches given as
// ring positions) and -lh1- (an adaptive Huffman code kept exactly as the decoder keeps it).
#pragma once

#include <array>
#include <cstring>
#include <vector>

#include "codecs/lzh/lha_test_encoder.h"

namespace nq::codecs::testing {

// In -lzs-, a literal is a 1 bit and 8 bits. A match is a 0 bit, an 11-bit ring position and 4
// bits holding the length minus 2. pos tracks where the next byte lands in the 2048-byte ring,
// starting at 2048 - 17. A match's position is pos minus its distance, mod 2048: at 2031 a
// distance of 1 gives 2030. Lengths are capped at 17, the most 4 bits allow.
inline Bytes EncodeLzs(const Bytes& data) {
  MsbWriter w;
  std::uint32_t pos = 2048 - 17;
  for (const LhToken& t : GreedyTokens(data, 2000, 17)) {
    if (t.length == 0) {
      w.Bits(1, 1);
      w.Bits(t.value, 8);
      pos = (pos + 1) & 2047;
    } else {
      w.Bits(0, 1);
      w.Bits((pos - t.value) & 2047, 11);
      w.Bits(t.length - 2, 4);
      pos = (pos + t.length) & 2047;
    }
  }
  return w.Take();
}

// In -lz5-, each group of up to 8 tokens follows a flag byte in which bit k set marks token k as a
// literal byte. A match is two bytes: the low 8 bits of its 12-bit ring position, then the high 4
// bits above the length minus 3. Position 0x123 with length 5 gives 0x23 and 0x12. The ring is
// 4096 bytes and starts at 4096 - 18.
inline Bytes EncodeLz5(const Bytes& data) {
  Bytes out;
  std::uint32_t pos = 4096 - 18;
  const auto tokens = GreedyTokens(data, 4000, 18);
  for (std::size_t i = 0; i < tokens.size(); i += 8) {
    const std::size_t flagAt = out.size();
    out.push_back(0);
    for (std::size_t k = i; k < tokens.size() && k < i + 8; ++k) {
      const LhToken& t = tokens[k];
      if (t.length == 0) {
        out[flagAt] = static_cast<std::uint8_t>(out[flagAt] | 1u << (k - i));
        out.push_back(static_cast<std::uint8_t>(t.value));
        pos = (pos + 1) & 4095;
      } else {
        const std::uint32_t from = (pos - t.value) & 4095;
        out.push_back(static_cast<std::uint8_t>(from));
        out.push_back(static_cast<std::uint8_t>((from >> 4 & 0xF0) | (t.length - 3)));
        pos = (pos + t.length) & 4095;
      }
    }
  }
  return out;
}

// The -lh1- tree: 314 leaves, counts kept in order, rebuilt at a root count of 0x8000.
class Lh1Tree {
 public:
  // Nodes 0 to 626 keep their counts in non-decreasing order, with the root last. child_ of a node
  // names its first child, and the second child is the next index. A leaf is named as symbol +
  // kNodes, so the parent of symbol s is stored at parent_[s + kNodes].
  static constexpr int kSymbols = 314, kNodes = 627, kRoot = 626;
  Lh1Tree() {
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
    // This count is larger than any sum the tree can reach, so Update's scan for a larger count
    // stops here. Setting parent_[kRoot] to 0 ends Update's climb at the root.
    count_[kNodes] = 0xFFFF;
    parent_[kRoot] = 0;
  }
  // Climbs from the symbol's leaf to the root, taking 0 or 1 by whether each node is its parent's
  // first or second child. The bits are then written root first. The tree is updated after each
  // symbol, as the decoder does after reading one.
  void Encode(int symbol, MsbWriter& w) {
    std::vector<unsigned> path;
    for (int k = parent_[symbol + kNodes]; k != kRoot; k = parent_[k]) {
      path.push_back(static_cast<unsigned>(k - child_[parent_[k]]));
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) w.Bits(*it, 1);
    Update(symbol);
  }

 private:
  // Gathers the leaves at the front with their counts halved and rounded up, so 5 becomes 3. It
  // then inserts each pair's sum in order among the nodes already built. Last, it resets every
  // parent link.
  void Rebuild() {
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
      for (int m = n; m > k; --m) {
        count_[m] = count_[m - 1];
        child_[m] = child_[m - 1];
      }
      count_[k] = c;
      child_[k] = i;
    }
    for (int i = 0; i < kNodes; ++i) {
      const int k = child_[i];
      parent_[k] = i;
      if (k < kNodes) parent_[k + 1] = i;
    }
  }
  // Rebuilds first once the root's count reaches 0x8000. Climbing from the leaf's parent, each
  // count is raised by one. If it now exceeds the next node's count, the node is swapped with the
  // last node whose count is still below the new one. Subtrees and parent links move with it, so
  // the counts stay in order.
  void Update(int symbol) {
    if (count_[kRoot] == 0x8000) Rebuild();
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
  std::array<int, kNodes + kSymbols> parent_{};
  std::array<int, kNodes> child_{};
};

// Literals are symbols 0 to 255, and matches of 3 to 60 bytes are symbols 256 to 313. The distance
// minus one is split into its upper six bits, sent in the fixed prefix code built here, and its
// lower six bits, sent plain. A distance of 101 gives 100: upper part 1 is sent as the 4-bit code
// 0010, then 36 in six bits.
inline Bytes EncodeLh1(const Bytes& data) {
  // The upper six distance bits: values 0, 1-3, 4-11, 12-23, 24-47, 48-63 in 3 to 8 bits.
  std::array<std::uint32_t, 64> code{};
  std::array<unsigned, 64> length{};
  // The number of codes for each length from 3 to 8 bits; together their 64 values cover every
  // upper part.
  const int perLength[] = {0, 0, 0, 1, 3, 8, 12, 24, 16};
  std::uint32_t c = 0;
  int value = 0;
  for (unsigned len = 3; len <= 8; ++len, c <<= 1) {
    for (int k = 0; k < perLength[len]; ++k, ++c, ++value) {
      code[value] = c;
      length[value] = len;
    }
  }
  Lh1Tree tree;
  MsbWriter w;
  for (const LhToken& t : GreedyTokens(data, 4000, 60)) {
    if (t.length == 0) {
      tree.Encode(static_cast<int>(t.value), w);
      continue;
    }
    tree.Encode(static_cast<int>(256 + t.length - 3), w);
    const std::uint32_t d = t.value - 1;
    w.Bits(code[d >> 6], length[d >> 6]);
    w.Bits(d & 63, 6);
  }
  return w.Take();
}

}  // namespace nq::codecs::testing
