#include "codecs/zstd/zstd_huffman.h"

#include <bit>

#include "codecs/zstd/zstd_bitstream.h"
#include "codecs/zstd/zstd_fse.h"

namespace nq::codecs {
namespace {

constexpr unsigned kMaxWeightLog = 6;
constexpr unsigned kMaxWeight = 11;
constexpr std::size_t kMaxWeights = 255;  // the last symbol's weight is implied

// Weights compressed with FSE: two interleaved states over one table. The stream is read until
// a state update runs past its start; the other state's symbol is the last weight.
std::size_t ReadFseWeights(const std::uint8_t* src, std::size_t size, std::uint8_t* weights) {
  FseDistribution d;
  const std::size_t header = ReadFseDistribution(src, size, kMaxWeight, kMaxWeightLog, d);
  if (header == 0) return 0;
  std::array<FseEntry, 1u << kMaxWeightLog> table;
  if (!BuildFseTable(d, table.data())) return 0;
  BackwardBitReader in;
  if (!in.Init(src + header, size - header)) return 0;
  unsigned state1 = static_cast<unsigned>(in.Read(d.log));
  unsigned state2 = static_cast<unsigned>(in.Read(d.log));
  in.Reload();
  if (in.BitsLeft() < 0) return 0;
  std::size_t n = 0;
  for (;;) {
    if (n + 2 > kMaxWeights) return 0;
    weights[n++] = table[state1].symbol;
    state1 = table[state1].newState + static_cast<unsigned>(in.Read(table[state1].nbBits));
    in.Reload();
    if (in.BitsLeft() < 0) {
      weights[n++] = table[state2].symbol;
      break;
    }
    weights[n++] = table[state2].symbol;
    state2 = table[state2].newState + static_cast<unsigned>(in.Read(table[state2].nbBits));
    in.Reload();
    if (in.BitsLeft() < 0) {
      if (n + 1 > kMaxWeights) return 0;
      weights[n++] = table[state1].symbol;
      break;
    }
  }
  return n;
}

}  // namespace

std::size_t HuffmanTable::Read(const std::uint8_t* src, std::size_t size) {
  maxBits_ = 0;
  if (size == 0) return 0;
  std::array<std::uint8_t, 256> weights{};
  const unsigned headerByte = src[0];
  std::size_t count, taken;
  if (headerByte < 128) {
    if (headerByte == 0 || headerByte + std::size_t{1} > size) return 0;
    count = ReadFseWeights(src + 1, headerByte, weights.data());
    if (count == 0) return 0;
    taken = 1 + headerByte;
  } else {
    count = headerByte - 127;
    taken = 1 + (count + 1) / 2;
    if (taken > size) return 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t b = src[1 + i / 2];
      weights[i] = static_cast<std::uint8_t>(i % 2 == 0 ? b >> 4 : b & 15);
    }
  }
  return BuildFromWeights(weights.data(), count) ? taken : 0;
}

bool HuffmanTable::BuildFromWeights(const std::uint8_t* weights, std::size_t count) {
  // The weights listed, then the last symbol's, which completes the sum to a power of 2.
  std::uint32_t total = 0;
  std::array<std::uint32_t, kMaxWeight + 2> rankCount{};
  for (std::size_t i = 0; i < count; ++i) {
    if (weights[i] > kMaxWeight) return false;
    if (weights[i] > 0) total += 1u << (weights[i] - 1);
    ++rankCount[weights[i]];
  }
  if (total == 0) return false;
  const unsigned maxBits = static_cast<unsigned>(std::bit_width(total));  // next power above
  if (maxBits > kMaxBits) return false;
  const std::uint32_t rest = (1u << maxBits) - total;
  if (!std::has_single_bit(rest)) return false;
  const auto lastWeight = static_cast<unsigned>(std::bit_width(rest));
  const std::size_t symbols = count + 1;
  if (symbols > 256) return false;
  ++rankCount[lastWeight];

  // Codes go out by weight, lightest first, then by symbol: each weight's run of table entries
  // starts where the previous weight's ended.
  std::array<std::uint32_t, kMaxWeight + 2> start{};
  std::uint32_t next = 0;
  for (unsigned w = 1; w <= kMaxWeight; ++w) {
    start[w] = next;
    next += rankCount[w] << (w - 1);
  }
  for (std::size_t s = 0; s < symbols; ++s) {
    const unsigned w = s < count ? weights[s] : lastWeight;
    if (w == 0) continue;
    const std::uint32_t span = 1u << (w - 1);
    const Entry e{static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(maxBits + 1 - w)};
    for (std::uint32_t i = 0; i < span; ++i) table_[start[w] + i] = e;
    start[w] += span;
  }
  maxBits_ = maxBits;
  return true;
}

bool HuffmanTable::DecodeOneStream(const std::uint8_t* src, std::size_t size, std::uint8_t* out,
                                   std::size_t count) const {
  BackwardBitReader in;
  if (maxBits_ == 0 || !in.Init(src, size)) return false;
  const unsigned bits = maxBits_;
  const Entry* const table = table_.data();
  std::uint8_t* op = out;
  std::uint8_t* const end = out + count;
  const auto one = [&] {
    const Entry e = table[in.PeekPadded(bits)];
    in.Skip(e.nbBits);
    *op++ = e.symbol;
  };
  while (end - op >= 4 && in.Far()) {
    in.Reload();
    one(), one(), one(), one();
  }
  while (op < end) {
    in.Reload();
    one();
  }
  in.Reload();
  return in.Finished();
}

namespace {

using HuffmanEntry = HuffmanTable::Entry;

// The four streams in step while each has room: 4 symbols per stream per refill (4 x 11 bits
// <= 57), the writes at one position in each quarter of the output. Returns the symbols
// written per stream.
[[gnu::always_inline]] inline std::size_t DecodeFourFastBody(const HuffmanEntry* table,
                                                             unsigned bits,
                                                             BackwardBitReader (&streams)[4],
                                                             std::uint8_t* out,
                                                             std::size_t segment,
                                                             std::size_t limit) {
  // Local copies stay in registers; the byte stores could alias the callers'.
  BackwardBitReader in[4] = {streams[0], streams[1], streams[2], streams[3]};
  std::size_t done = 0;
  for (;;) {
    // Each round takes at most 44 bits, so the register moves back at most 6 bytes: the
    // number of rounds that keep 8 bytes before every stream is known in advance.
    std::size_t room = in[0].Room();
    for (int s = 1; s < 4; ++s) room = std::min(room, in[s].Room());
    if (room < 8) break;
    const std::size_t rounds = std::min((room - 8) / 6 + 1, (limit - done) / 4);
    if (rounds == 0) break;
    std::uint8_t* op = out + done;
    std::uint8_t* const stop = op + 4 * rounds;
    for (; op < stop; op += 4) {
#pragma GCC unroll 4
      for (int s = 0; s < 4; ++s) in[s].ReloadFast();
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) {
#pragma GCC unroll 4
        for (int s = 0; s < 4; ++s) {
          const HuffmanEntry e = table[in[s].Peek(bits)];
          in[s].Skip(e.nbBits);
          op[s * segment + k] = e.symbol;
        }
      }
    }
    done += 4 * rounds;
  }
  for (int s = 0; s < 4; ++s) streams[s] = in[s];
  return done;
}

std::size_t DecodeFourFastGeneric(const HuffmanEntry* table, unsigned bits,
                                  BackwardBitReader (&in)[4], std::uint8_t* out,
                                  std::size_t segment, std::size_t limit) {
  return DecodeFourFastBody(table, bits, in, out, segment, limit);
}

#if defined(__x86_64__) || defined(__i386__)
// With BMI2 the variable shifts are single instructions.
__attribute__((target("bmi,bmi2"))) std::size_t DecodeFourFastBmi2(
    const HuffmanEntry* table, unsigned bits, BackwardBitReader (&in)[4], std::uint8_t* out,
    std::size_t segment, std::size_t limit) {
  return DecodeFourFastBody(table, bits, in, out, segment, limit);
}
#endif

using DecodeFourFast = std::size_t (*)(const HuffmanEntry*, unsigned, BackwardBitReader (&)[4],
                                       std::uint8_t*, std::size_t, std::size_t);

DecodeFourFast ChooseDecodeFourFast() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("bmi2") && __builtin_cpu_supports("bmi")) return DecodeFourFastBmi2;
#endif
  return DecodeFourFastGeneric;
}

}  // namespace

bool HuffmanTable::DecodeFourStreams(const std::uint8_t* src, std::size_t size,
                                     std::uint8_t* out, std::size_t count) const {
  if (size < 10 || maxBits_ == 0) return false;
  const std::size_t size1 = src[0] | std::size_t{src[1]} << 8;
  const std::size_t size2 = src[2] | std::size_t{src[3]} << 8;
  const std::size_t size3 = src[4] | std::size_t{src[5]} << 8;
  if (size1 + size2 + size3 + 6 >= size) return false;
  const std::size_t size4 = size - 6 - size1 - size2 - size3;
  const std::size_t segment = (count + 3) / 4;
  if (3 * segment > count) return false;

  const std::uint8_t* const data = src + 6;
  BackwardBitReader in[4];
  if (!in[0].Init(data, size1) || !in[1].Init(data + size1, size2) ||
      !in[2].Init(data + size1 + size2, size3) ||
      !in[3].Init(data + size1 + size2 + size3, size4)) {
    return false;
  }
  const unsigned bits = maxBits_;
  const HuffmanEntry* const table = table_.data();

  // The last quarter is the shortest: the fast loop stops where it ends.
  static const DecodeFourFast fast = ChooseDecodeFourFast();
  const std::size_t done = fast(table, bits, in, out, segment, count - 3 * segment);
  for (int s = 0; s < 4; ++s) {
    std::uint8_t* op = out + s * segment + done;
    std::uint8_t* const end = s < 3 ? out + (s + 1) * segment : out + count;
    while (op < end) {
      in[s].Reload();
      const HuffmanEntry e = table[in[s].PeekPadded(bits)];
      in[s].Skip(e.nbBits);
      *op++ = e.symbol;
    }
    in[s].Reload();
    if (!in[s].Finished()) return false;
  }
  return true;
}

}  // namespace nq::codecs
