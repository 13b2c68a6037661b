/*
 * Computes XXH64 incrementally. Four accumulators each take one 8-byte lane of every 32-byte
 * stripe, and input short of a stripe waits in pending_. Digest merges the accumulators, or starts
 * from the seed when fewer than 32 bytes came in, then adds the total length. It then mixes in the
 * pending tail in 8-, 4- and 1-byte steps and ends with an avalanche. The constructor calls Reset,
 * which must precede any Update.
 */
#include "codecs/checksum/xxhash64.h"

#include <bit>
#include <cstring>

#include "codecs/legacy/legacy_window.h"  // LoadLe64

namespace nq::codecs {
namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

std::uint32_t LoadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// One accumulator step: add the lane times kPrime2, rotate left 31 and multiply by kPrime1, all
// modulo 2^64.
std::uint64_t Round(std::uint64_t acc, std::uint64_t lane) {
  acc += lane * kPrime2;
  acc = std::rotl(acc, 31);
  return acc * kPrime1;
}

std::uint64_t MergeRound(std::uint64_t hash, std::uint64_t acc) {
  hash ^= Round(0, acc);
  return hash * kPrime1 + kPrime4;
}

}  // namespace

void Xxh64::Reset(std::uint64_t seed) {
  seed_ = seed;
  acc_[0] = seed + kPrime1 + kPrime2;
  acc_[1] = seed + kPrime2;
  acc_[2] = seed;
  acc_[3] = seed - kPrime1;
  total_ = 0;
  pendingSize_ = 0;
}

void Xxh64::Update(const std::uint8_t* data, std::size_t size) {
  total_ += size;
  // With 10 bytes pending and 15 more arriving, 25 < 32, so the new bytes are only appended and no
  // stripe is consumed.
  if (pendingSize_ + size < 32) {
    if (size > 0) std::memcpy(pending_ + pendingSize_, data, size);
    pendingSize_ += size;
    return;
  }
  if (pendingSize_ > 0) {
    // Tops the pending bytes up to a full stripe, consumes it, and drops the bytes used from data.
    const std::size_t fill = 32 - pendingSize_;
    std::memcpy(pending_ + pendingSize_, data, fill);
    for (int i = 0; i < 4; ++i) acc_[i] = Round(acc_[i], LoadLe64(pending_ + 8 * i));
    data += fill;
    size -= fill;
    pendingSize_ = 0;
  }
  std::uint64_t a0 = acc_[0], a1 = acc_[1], a2 = acc_[2], a3 = acc_[3];
  while (size >= 32) {
    a0 = Round(a0, LoadLe64(data));
    a1 = Round(a1, LoadLe64(data + 8));
    a2 = Round(a2, LoadLe64(data + 16));
    a3 = Round(a3, LoadLe64(data + 24));
    data += 32;
    size -= 32;
  }
  acc_[0] = a0, acc_[1] = a1, acc_[2] = a2, acc_[3] = a3;
  if (size > 0) std::memcpy(pending_, data, size);
  pendingSize_ = size;
}

std::uint64_t Xxh64::Digest() const {
  std::uint64_t hash;
  // The total, not the pending size, picks the path: once a stripe was consumed the accumulators
  // carry it, even if pending_ holds few bytes.
  if (total_ >= 32) {
    hash = std::rotl(acc_[0], 1) + std::rotl(acc_[1], 7) + std::rotl(acc_[2], 12) +
           std::rotl(acc_[3], 18);
    for (const std::uint64_t acc : acc_) hash = MergeRound(hash, acc);
  } else {
    hash = seed_ + kPrime5;
  }
  hash += total_;
  const std::uint8_t* p = pending_;
  std::size_t left = pendingSize_;
  for (; left >= 8; p += 8, left -= 8) {
    hash ^= Round(0, LoadLe64(p));
    hash = std::rotl(hash, 27) * kPrime1 + kPrime4;
  }
  if (left >= 4) {
    hash ^= static_cast<std::uint64_t>(LoadLe32(p)) * kPrime1;
    hash = std::rotl(hash, 23) * kPrime2 + kPrime3;
    p += 4;
    left -= 4;
  }
  for (; left > 0; ++p, --left) {
    hash ^= *p * kPrime5;
    hash = std::rotl(hash, 11) * kPrime1;
  }
  hash ^= hash >> 33;
  hash *= kPrime2;
  hash ^= hash >> 29;
  hash *= kPrime3;
  hash ^= hash >> 32;
  return hash;
}

}  // namespace nq::codecs
