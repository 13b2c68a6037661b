/*
 * Implements SHA-1 over a streaming Sha1 context. Sha1Update buffers a partial block and sends
 * whole blocks straight to Sha1Compress, and Sha1Final pads and appends the bit length.
 * Sha1Compress dispatches to the SHA extensions kernel or the portable one, chosen once. The HMAC
 * code calls it directly with precomputed states.
 */
#include "codecs/crypto/sha1.h"

#include <cstring>

#include "codecs/crypto/sha1_shani.h"

namespace nq::codecs {
namespace {

using Sha1Kernel = void (*)(Sha1State&, const std::uint8_t*, std::size_t);

Sha1Kernel ChooseKernel() {
  return Sha1ShaNiAvailable() ? Sha1CompressShaNi : Sha1CompressPortable;
}

constexpr std::uint32_t Rol(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

std::uint32_t LoadBe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

void Sha1CompressPortable(Sha1State& state, const std::uint8_t* blocks, std::size_t count) {
  for (; count > 0; --count, blocks += kSha1BlockSize) {
    std::uint32_t w[80];
    for (int t = 0; t < 16; ++t) w[t] = LoadBe32(blocks + 4 * t);
    // Expands the 16 message words to 80.
    for (int t = 16; t < 80; ++t) w[t] = Rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int t = 0; t < 80; ++t) {
      std::uint32_t f, k;
      if (t < 20) {
        f = (b & c) | (~b & d), k = 0x5A827999;
      } else if (t < 40) {
        f = b ^ c ^ d, k = 0x6ED9EBA1;
      } else if (t < 60) {
        f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d, k = 0xCA62C1D6;
      }
      const std::uint32_t temp = Rol(a, 5) + f + e + k + w[t];
      e = d, d = c, c = Rol(b, 30), b = a, a = temp;
    }
    // Each block's result is added word by word to the state it started from.
    state[0] += a, state[1] += b, state[2] += c, state[3] += d, state[4] += e;
  }
}

void Sha1Compress(Sha1State& state, const std::uint8_t* blocks, std::size_t count) {
  // The kernel is picked on the first call; a count of zero skips it.
  static const Sha1Kernel kernel = ChooseKernel();
  if (count > 0) kernel(state, blocks, count);
}

void Sha1Update(Sha1& sha, const void* data, std::size_t length) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  sha.Length += length;
  // Tops up a partial block first. If the new bytes don't fill it, they all stay pending and
  // nothing is compressed.
  if (sha.PendingLength > 0) {
    const std::size_t take = std::min(length, kSha1BlockSize - sha.PendingLength);
    std::memcpy(sha.Pending.data() + sha.PendingLength, p, take);
    sha.PendingLength += take;
    p += take;
    length -= take;
    if (sha.PendingLength < kSha1BlockSize) return;
    Sha1Compress(sha.State, sha.Pending.data(), 1);
    sha.PendingLength = 0;
  }
  const std::size_t blocks = length / kSha1BlockSize;
  Sha1Compress(sha.State, p, blocks);
  p += blocks * kSha1BlockSize;
  length -= blocks * kSha1BlockSize;
  // Fewer than 64 bytes remain here; they are kept for the next call or for Sha1Final.
  if (length > 0) std::memcpy(sha.Pending.data(), p, length);
  sha.PendingLength = length;
}

Sha1Digest Sha1Final(Sha1& sha) {
  const std::uint64_t bits = sha.Length * 8;
  std::uint8_t tail[2 * kSha1BlockSize] = {};
  std::memcpy(tail, sha.Pending.data(), sha.PendingLength);
  tail[sha.PendingLength] = 0x80;
  // Needs room for 0x80 plus eight length bytes. With 55 pending bytes they fit in one block; with
  // 56 they need two.
  const std::size_t total = sha.PendingLength + 9 <= kSha1BlockSize ? kSha1BlockSize
                                                                     : 2 * kSha1BlockSize;
  // Writes the bit count big-endian in the last eight bytes.
  for (int i = 0; i < 8; ++i) tail[total - 1 - static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
  Sha1Compress(sha.State, tail, total / kSha1BlockSize);
  Sha1Digest out{};
  for (std::size_t i = 0; i < 5; ++i) {
    // Writes the digest words big-endian.
    for (std::size_t j = 0; j < 4; ++j)
      out[4 * i + j] = static_cast<std::uint8_t>(sha.State[i] >> (24 - 8 * j));
  }
  return out;
}

Sha1Digest Sha1Of(const void* data, std::size_t length) {
  Sha1 sha;
  Sha1Update(sha, data, length);
  return Sha1Final(sha);
}

}  // namespace nq::codecs
