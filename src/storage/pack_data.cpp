// The packing side of the stored-data packer.
#include <array>
#include <cstring>

#include "storage/little_endian.h"
#include "storage/packer.h"

namespace nq::storage {
namespace {

// Shortest runs worth coding: in escape mode a run costs 3 bytes, in list mode 2 bytes plus a
// 2-byte list entry.
constexpr std::size_t kEscapeMinRun = 4;
constexpr std::size_t kListMinRun = 5;
constexpr std::size_t kMaxRunsPerChunk = kPackChunkSize / kListMinRun + 1;

// Length of the run of equal bytes that starts at i (at least 1), ending at n.
std::size_t RunLength(const std::uint8_t* p, std::size_t i, std::size_t n) {
  std::size_t j = i + 1;
  while (j < n && p[j] == p[i]) ++j;
  return j - i;
}

// Writes the count of a run of length run (C = run - 1): one byte when C <= 255, else 0 and C
// as 16 bits. Returns the new write position.
std::size_t PutCount(std::uint8_t* out, std::size_t at, std::size_t run) {
  const std::size_t c = run - 1;
  if (c <= 255) {
    out[at] = static_cast<std::uint8_t>(c);
    return at + 1;
  }
  out[at] = 0;
  PutLe16(out + at + 1, static_cast<std::uint16_t>(c));
  return at + 3;
}

// True when the kMin bytes from i on are all equal (the caller ensures i + kMin <= n).
template <std::size_t kMin>
bool StartsRun(const std::uint8_t* p, std::size_t i) {
  for (std::size_t k = 1; k < kMin; ++k)
    if (p[i + k] != p[i]) return false;
  return true;
}

std::size_t PackEscapeMode(const std::uint8_t* p, std::size_t n, std::uint8_t escape,
                           std::uint8_t* body) {
  PutLe16(body, escape);
  std::size_t out = 2;
  std::size_t literalStart = 0;
  std::size_t i = 0;
  while (i + kEscapeMinRun <= n) {
    if (p[i + 1] != p[i] || !StartsRun<kEscapeMinRun>(p, i)) {
      ++i;
      continue;
    }
    std::memcpy(body + out, p + literalStart, i - literalStart);
    out += i - literalStart;
    const std::size_t run = RunLength(p, i, n);
    body[out++] = escape;
    body[out++] = p[i];
    out = PutCount(body, out, run);
    i += run;
    literalStart = i;
  }
  std::memcpy(body + out, p + literalStart, n - literalStart);
  return out + (n - literalStart);
}

std::size_t PackListMode(const std::uint8_t* p, std::size_t n, std::uint8_t* body) {
  std::array<std::uint16_t, kMaxRunsPerChunk> runPositions;
  std::size_t runs = 0;
  std::size_t out = 2;
  std::size_t literalStart = 0;
  std::size_t i = 0;
  while (i + kListMinRun <= n) {
    if (p[i + 1] != p[i] || !StartsRun<kListMinRun>(p, i)) {
      ++i;
      continue;
    }
    std::memcpy(body + out, p + literalStart, i - literalStart);
    out += i - literalStart;
    const std::size_t run = RunLength(p, i, n);
    body[out++] = p[i];
    runPositions[runs++] = static_cast<std::uint16_t>(out);  // where the count byte goes
    out = PutCount(body, out, run);
    i += run;
    literalStart = i;
  }
  std::memcpy(body + out, p + literalStart, n - literalStart);
  out += n - literalStart;
  PutLe16(body, static_cast<std::uint16_t>(out));
  // The list runs backwards: the last record's position comes first.
  while (runs > 0) {
    PutLe16(body + out, runPositions[--runs]);
    out += 2;
  }
  return out;
}

}  // namespace

std::size_t PackedSizeBound(std::size_t size) {
  return size + 4 + 4 * ((size + kPackChunkSize - 1) / kPackChunkSize);
}

std::size_t PackBlock(const std::uint8_t* chunk, std::size_t n, std::uint8_t* body) {
  std::array<bool, 256> present{};
  for (std::size_t i = 0; i < n; ++i) present[chunk[i]] = true;
  for (std::size_t value = 0; value < 256; ++value)
    if (!present[value]) return PackEscapeMode(chunk, n, static_cast<std::uint8_t>(value), body);
  return PackListMode(chunk, n, body);
}

std::size_t PackData(const std::uint8_t* input, std::size_t size, std::uint8_t* output) {
  PutLe32(output, static_cast<std::uint32_t>(size));
  std::size_t out = 4;
  for (std::size_t at = 0; at < size; at += kPackChunkSize) {
    const std::size_t n = size - at < kPackChunkSize ? size - at : kPackChunkSize;
    const std::size_t bodyLength = PackBlock(input + at, n, output + out + 2);
    PutLe16(output + out, static_cast<std::uint16_t>(bodyLength));
    out += 2 + bodyLength;
  }
  return out;
}

std::vector<std::uint8_t> PackData(std::span<const std::uint8_t> input) {
  std::vector<std::uint8_t> packed(PackedSizeBound(input.size()));
  packed.resize(PackData(input.data(), input.size(), packed.data()));
  return packed;
}

}  // namespace nq::storage
