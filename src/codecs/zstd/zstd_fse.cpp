/*
 * Reads an FSE distribution header forwards and builds the decoding table from it:
 * ReadFseDistribution fills the FseDistribution that BuildFseTable then spreads over the table's
 * states.
 */
#include "codecs/zstd/zstd_fse.h"

#include <bit>
#include <cstdlib>

namespace nq::codecs {
namespace {

// Forward little-endian bits over a short header; bytes past the end read as zeros (the
// caller checks the bytes taken against the size).
class ForwardBits {
 public:
  ForwardBits(const std::uint8_t* src, std::size_t size) : src_(src), size_(size) {}
  std::uint32_t Peek(unsigned n) const {
    std::uint32_t v = 0;
    const std::size_t first = pos_ >> 3;
    for (std::size_t i = 0; i < 4; ++i) {
      if (first + i < size_) v |= static_cast<std::uint32_t>(src_[first + i]) << (8 * i);
    }
    return (v >> (pos_ & 7)) & ((1u << n) - 1);
  }
  void Skip(unsigned n) { pos_ += n; }
  std::uint32_t Read(unsigned n) {
    const std::uint32_t v = Peek(n);
    pos_ += n;
    return v;
  }
  // Rounds a partly read byte up, so this exceeds size when reads ran into the zero padding.
  std::size_t BytesTaken() const { return (pos_ + 7) >> 3; }

 private:
  const std::uint8_t* src_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

std::size_t ReadFseDistribution(const std::uint8_t* src, std::size_t size, unsigned maxSymbol,
                                unsigned maxLog, FseDistribution& out) {
  if (size == 0) return 0;
  ForwardBits in(src, size);
  const unsigned log = in.Read(4) + 5;
  if (log > maxLog) return 0;
  out.log = log;
  out.norm.fill(0);

  // The probability still to hand out, plus one; the loop ends at exactly 1, when the
  // probabilities sum to 1 << log.
  int remaining = (1 << log) + 1;
  int threshold = 1 << log;
  unsigned nbBits = log + 1;
  unsigned symbol = 0;
  bool previousZero = false;
  while (remaining > 1) {
    if (previousZero) {
      // Runs of zero probabilities: 2-bit repeat counts, 3 meaning "and more".
      for (;;) {
        const unsigned repeat = in.Read(2);
        symbol += repeat;
        if (symbol > maxSymbol + 1) return 0;
        if (repeat != 3) break;
      }
      if (symbol > maxSymbol) return 0;
    }
    if (symbol > maxSymbol) return 0;
    // Values below max take nbBits - 1 bits, the rest nbBits, shifted down by max from threshold
    // on; e.g. log 5 gives threshold 32 and max 30, so 6-bit values 32..63 become 2..33.
    const int max = 2 * threshold - 1 - remaining;
    int value;
    const auto low = static_cast<int>(in.Peek(nbBits - 1));
    if (low < max) {
      value = low;
      in.Skip(nbBits - 1);
    } else {
      value = static_cast<int>(in.Peek(nbBits));
      if (value >= threshold) value -= max;
      in.Skip(nbBits);
    }
    const int probability = value - 1;
    // A "less than 1" probability still takes one table cell.
    remaining -= probability < 0 ? 1 : probability;
    out.norm[symbol++] = static_cast<std::int16_t>(probability);
    previousZero = probability == 0;
    while (remaining < threshold) {
      --nbBits;
      threshold >>= 1;
    }
  }
  if (remaining != 1 || in.BytesTaken() > size) return 0;
  out.maxSymbol = symbol - 1;
  return in.BytesTaken();
}

bool BuildFseTable(const FseDistribution& d, FseEntry* table) {
  const unsigned size = 1u << d.log;
  const unsigned mask = size - 1;
  unsigned high = size - 1;
  std::array<std::uint16_t, kMaxFseSymbols> next{};
  for (unsigned s = 0; s <= d.maxSymbol; ++s) {
    // Each such symbol takes one cell from the top, and its state counter starts at 1.
    if (d.norm[s] == -1) {
      table[high--].symbol = static_cast<std::uint8_t>(s);
      next[s] = 1;
    } else {
      next[s] = static_cast<std::uint16_t>(d.norm[s] < 0 ? 0 : d.norm[s]);
    }
  }
  // With log >= 5 the step is odd, so the walk visits every cell below high once and returns to 0
  // only when the counts fill them exactly.
  const unsigned step = (size >> 1) + (size >> 3) + 3;
  unsigned pos = 0;
  for (unsigned s = 0; s <= d.maxSymbol; ++s) {
    for (int i = 0; i < d.norm[s]; ++i) {
      table[pos].symbol = static_cast<std::uint8_t>(s);
      do {
        pos = (pos + step) & mask;
      } while (pos > high);
    }
  }
  if (pos != 0) return false;
  for (unsigned u = 0; u < size; ++u) {
    const unsigned s = table[u].symbol;
    const unsigned n = next[s]++;
    // Example: size 32 and probability 3 give n = 3, 4, 5 with 4, 3, 3 bits and newState 16, 0, 8.
    const auto bits = static_cast<unsigned>(d.log - (std::bit_width(n) - 1));
    table[u].nbBits = static_cast<std::uint8_t>(bits);
    table[u].newState = static_cast<std::uint16_t>((n << bits) - size);
  }
  return true;
}

}  // namespace nq::codecs
