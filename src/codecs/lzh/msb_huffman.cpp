/*
 * Builds MsbHuffman's canonical tables from code lengths: a code-space check, each length's first
 * code and start in the symbol order, and a direct table for codes of up to kFastBits bits;
 * LongLength finds longer codes by scanning lengths 11 to 16.
 */
#include <cstring>

#include "codecs/lzh/msb_bits.h"

namespace nq::codecs {

bool MsbHuffman::Build(const std::uint8_t* lengths, unsigned count) {
  single_ = false;
  std::memset(countOf_, 0, sizeof countOf_);
  std::memset(fast_, 0, sizeof fast_);
  if (count > kMaxSymbols) return false;
  for (unsigned s = 0; s < count; ++s) {
    if (lengths[s] > 16) return false;
    ++countOf_[lengths[s]];
  }
  // Unused symbols take no code and shift no first code.
  countOf_[0] = 0;
  std::uint32_t space = 0;  // in units of 2^-16 of the code space
  for (unsigned len = 1; len <= 16; ++len) space += std::uint32_t{countOf_[len]} << (16 - len);
  if (space > (1u << 16)) return false;

  std::uint32_t code = 0;
  std::uint16_t at = 0;
  for (unsigned len = 1; len <= 16; ++len) {
    // Lengths {1, 2, 2} give first codes 0 and 2, so the codes are 0, 10 and 11.
    code = (code + countOf_[len - 1]) << 1;
    first_[len] = code;
    offset_[len] = at;
    at = static_cast<std::uint16_t>(at + countOf_[len]);
  }
  std::uint16_t fill[17];
  std::memcpy(fill, offset_, sizeof fill);
  for (unsigned s = 0; s < count; ++s) {
    const unsigned len = lengths[s];
    if (len == 0) continue;
    const std::uint16_t index = fill[len]++;
    sorted_[index] = static_cast<std::uint16_t>(s);
    if (len <= kFastBits) {
      const std::uint32_t c = first_[len] + (index - offset_[len]);
      // A code shorter than kFastBits fills every entry that starts with it: a 3-bit code fills
      // 128.
      const std::uint32_t from = c << (kFastBits - len);
      const std::uint32_t n = 1u << (kFastBits - len);
      for (std::uint32_t i = 0; i < n; ++i) {
        fast_[from + i] = static_cast<std::uint16_t>(s << 5 | len);
      }
    }
  }
  return true;
}

unsigned MsbHuffman::LongLength(std::uint32_t peek) const {
  for (unsigned len = kFastBits + 1; len <= 16; ++len) {
    const std::uint32_t code = peek >> (16 - len);
    if (code >= first_[len] && code - first_[len] < countOf_[len]) return len;
  }
  return 0;
}

}  // namespace nq::codecs
