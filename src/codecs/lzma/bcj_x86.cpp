#include "codecs/lzma/bcj_x86.h"

namespace nq::codecs {
namespace {

// prevMask records which of the three bytes before an opcode were E8/E9 bytes themselves;
// these tables say whether such a position is still taken as an instruction, and which byte
// of its operand to test.
constexpr bool kMaskAllowed[8] = {true, true, true, false, true, false, false, false};
constexpr unsigned kMaskByte[8] = {0, 1, 2, 2, 3, 3, 3, 3};

// The operand's top byte of a near call within +-16 MB: all zeros or all ones.
constexpr bool IsNearTop(std::uint8_t b) { return b == 0 || b == 0xFF; }

}  // namespace

std::size_t BcjX86Decoder::Convert(std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const std::uint32_t ip = position_ + 5;
  std::size_t pos = 0;
  std::size_t prevPos = static_cast<std::size_t>(0) - 1;
  std::uint32_t mask = prevMask_ & 7;
  const std::size_t limit = size - 4;

  for (;;) {
    while (pos < limit && (data[pos] & 0xFE) != 0xE8) ++pos;
    if (pos >= limit) break;
    std::uint8_t* const p = data + pos;
    const std::size_t gap = pos - prevPos;
    if (gap > 3) {
      mask = 0;
    } else {
      mask = (mask << (gap - 1)) & 7;
      if (mask != 0 && (!kMaskAllowed[mask] || IsNearTop(p[4 - kMaskByte[mask]]))) {
        prevPos = pos;
        mask = ((mask << 1) & 7) | 1;
        ++pos;
        continue;
      }
    }
    prevPos = pos;
    if (!IsNearTop(p[4])) {
      mask = ((mask << 1) & 7) | 1;
      ++pos;
      continue;
    }
    std::uint32_t src = std::uint32_t{p[1]} | (std::uint32_t{p[2]} << 8) |
                        (std::uint32_t{p[3]} << 16) | (std::uint32_t{p[4]} << 24);
    std::uint32_t dest;
    for (;;) {
      dest = src - (ip + static_cast<std::uint32_t>(pos));
      if (mask == 0) break;
      const unsigned shift = kMaskByte[mask] * 8;
      if (!IsNearTop(static_cast<std::uint8_t>(dest >> (24 - shift)))) break;
      src = dest ^ ((1u << (32 - shift)) - 1);
    }
    p[4] = static_cast<std::uint8_t>(~(((dest >> 24) & 1) - 1));
    p[3] = static_cast<std::uint8_t>(dest >> 16);
    p[2] = static_cast<std::uint8_t>(dest >> 8);
    p[1] = static_cast<std::uint8_t>(dest);
    pos += 5;
  }

  const std::size_t gap = pos - prevPos;
  prevMask_ = gap > 3 ? 0 : (mask << (gap - 1)) & 7;
  position_ += static_cast<std::uint32_t>(pos);
  return pos;
}

}  // namespace nq::codecs
