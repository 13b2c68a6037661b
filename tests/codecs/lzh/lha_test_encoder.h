// A plain -lh4- to -lh7- encoder for the tests (greedy matches, fixed code lengths), and a
// level-0 LHA archive writer, so that lhasa can judge what the decoder is tested with.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/legacy/legacy_test_support.h"
#include "codecs/streamio/stream_test_support.h"

namespace nq::codecs::testing {

// Bits most significant first.
class MsbWriter {
 public:
  void Bits(std::uint32_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) {
      current_ = static_cast<std::uint8_t>(current_ << 1 | ((value >> i) & 1));
      if (++fill_ == 8) {
        bytes_.push_back(current_);
        current_ = 0;
        fill_ = 0;
      }
    }
  }
  Bytes Take() const {
    Bytes b = bytes_;
    if (fill_) b.push_back(static_cast<std::uint8_t>(current_ << (8 - fill_)));
    return b;
  }

 private:
  Bytes bytes_;
  std::uint8_t current_ = 0;
  unsigned fill_ = 0;
};

struct LhToken {
  std::uint32_t length = 0;  // 0: a literal
  std::uint32_t value = 0;   // the literal, or the distance (1 = the last byte)
};

// Greedy matches of 3 to maxLength bytes within the window.
inline std::vector<LhToken> GreedyTokens(const Bytes& data, std::uint32_t window,
                                         std::uint32_t maxLength = 256) {
  std::vector<LhToken> tokens;
  std::vector<std::int64_t> last(1 << 16, -1), previous(data.size(), -1);
  auto key = [&](std::size_t i) {
    return (data[i] * 31u + data[i + 1] * 7u + data[i + 2]) & 0xFFFF;
  };
  std::size_t i = 0;
  auto insert = [&](std::size_t at) {
    if (at + 2 >= data.size()) return;
    previous[at] = last[key(at)];
    last[key(at)] = static_cast<std::int64_t>(at);
  };
  while (i < data.size()) {
    std::uint32_t bestLength = 0, bestDistance = 0;
    if (i + 2 < data.size()) {
      std::int64_t cand = last[key(i)];
      for (int tries = 0; cand >= 0 && tries < 64; ++tries, cand = previous[cand]) {
        const auto distance = static_cast<std::uint32_t>(i - static_cast<std::size_t>(cand));
        if (distance > window) break;
        std::uint32_t n = 0;
        while (n < maxLength && i + n < data.size() &&
               data[static_cast<std::size_t>(cand) + n] == data[i + n])
          ++n;
        if (n > bestLength) {
          bestLength = n;
          bestDistance = distance;
        }
      }
    }
    if (bestLength >= 3) {
      tokens.push_back({bestLength, bestDistance});
      for (std::uint32_t k = 0; k < bestLength; ++k) insert(i + k);
      i += bestLength;
    } else {
      tokens.push_back({0, data[i]});
      insert(i);
      ++i;
    }
  }
  return tokens;
}

// Offset code lengths that fill the code space exactly: two short codes where needed.
inline std::vector<std::uint8_t> OffsetLengths(unsigned codes) {
  switch (codes) {
    case 14: {
      std::vector<std::uint8_t> l(14, 4);
      l[0] = l[1] = 3;
      return l;
    }
    case 16:
      return std::vector<std::uint8_t>(16, 4);
    default: {
      std::vector<std::uint8_t> l(17, 4);
      l[15] = l[16] = 5;
      return l;
    }
  }
}

// Blocks of at most blockTokens tokens, each with the same tables: a pretree of symbols 10 and
// 11 (1 bit each), literal lengths of 8 bits for symbols 0 and 1 and 9 bits for the rest, and
// the offset lengths above.
inline Bytes EncodeLh(const Bytes& data, std::uint32_t window, unsigned offsetCodes,
                      unsigned offsetCountBits, std::uint32_t blockTokens = 65535) {
  const auto tokens = GreedyTokens(data, window);
  std::vector<std::uint8_t> litLengths(510, 9);
  litLengths[0] = litLengths[1] = 8;
  const auto litCodes = CanonicalCodes(litLengths);
  const auto offLengths = OffsetLengths(offsetCodes);
  const auto offCodes = CanonicalCodes(offLengths);
  MsbWriter w;
  for (std::size_t start = 0; start < tokens.size(); start += blockTokens) {
    const std::size_t end = std::min(tokens.size(), start + blockTokens);
    w.Bits(static_cast<std::uint32_t>(end - start), 16);
    // Pretree: 12 lengths, all 0 but symbols 10 and 11 (1); no extra zeros after the third.
    w.Bits(12, 5);
    for (unsigned s = 0; s < 12; ++s) {
      w.Bits(s >= 10 ? 1 : 0, 3);
      if (s == 2) w.Bits(0, 2);
    }
    // Literal lengths through the pretree: 8 is symbol 10 (code 0), 9 is symbol 11 (code 1).
    w.Bits(510, 9);
    for (const std::uint8_t l : litLengths) w.Bits(l == 8 ? 0 : 1, 1);
    w.Bits(offsetCodes, offsetCountBits);
    for (const std::uint8_t l : offLengths) w.Bits(l, 3);
    for (std::size_t t = start; t < end; ++t) {
      const LhToken& k = tokens[t];
      if (k.length == 0) {
        w.Bits(litCodes[k.value], litLengths[k.value]);
        continue;
      }
      const unsigned sym = k.length - 3 + 256;
      w.Bits(litCodes[sym], litLengths[sym]);
      const std::uint32_t d = k.value - 1;
      unsigned p = 0;
      while ((d >> p) != 0) ++p;  // d < 2^p
      w.Bits(offCodes[p], offLengths[p]);
      if (p > 1) w.Bits(d - (1u << (p - 1)), p - 1);
    }
  }
  return w.Take();
}

// One level-0 member and the end byte.
inline Bytes LhaArchive(const std::string& method, const std::string& name, const Bytes& packed,
                        const Bytes& original) {
  Bytes h;
  auto le = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) h.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  h.insert(h.end(), method.begin(), method.end());
  le(static_cast<std::uint32_t>(packed.size()), 4);
  le(static_cast<std::uint32_t>(original.size()), 4);
  le(0x5A2E6B20, 4);  // a DOS time stamp
  h.push_back(0x20);
  h.push_back(0);
  h.push_back(static_cast<std::uint8_t>(name.size()));
  h.insert(h.end(), name.begin(), name.end());
  le(Crc16(original), 2);
  std::uint8_t sum = 0;
  for (const std::uint8_t b : h) sum = static_cast<std::uint8_t>(sum + b);
  Bytes a;
  a.reserve(2 + h.size() + packed.size() + 1);
  a.push_back(static_cast<std::uint8_t>(h.size()));
  a.push_back(sum);
  for (const std::uint8_t b : h) a.push_back(b);
  for (const std::uint8_t b : packed) a.push_back(b);
  a.push_back(0);
  return a;
}

}  // namespace nq::codecs::testing
