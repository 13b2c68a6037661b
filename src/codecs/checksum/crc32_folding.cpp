/*
 * Computes the reflected CRC-32 by carry-less folding. Input is held in 128-bit lanes, and each
 * lane is multiplied by a precomputed power of x mod P so it can be XORed onto data a fixed
 * distance later without changing the remainder. CrcFoldClmul keeps four 128-bit lanes 64 bytes
 * apart, and CrcFoldAvx512 keeps four 512-bit registers 256 bytes apart. Both then collapse their
 * lanes into one and fold the remaining whole 16-byte blocks. The last lane and the tail go to the
 * portable table code.
 */
#include "codecs/checksum/crc32_folding.h"

#include <cstring>

#include "codecs/checksum/crc32.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define NQ_CRC_X86 1
#endif

namespace nq::codecs {
namespace {

// x^n mod P in the normal (unreflected) form of the polynomial 0x104C11DB7.
constexpr std::uint64_t XPowModP(int n) {
  // Shifts in one x at a time and subtracts P whenever the degree reaches 32; for example, n = 32
  // gives 0x04C11DB7, the polynomial without its top bit.
  std::uint64_t r = 1;
  for (int i = 0; i < n; ++i) {
    r <<= 1;
    if (r >> 32) r ^= 0x104C11DB7ull;
  }
  return r;
}
constexpr std::uint64_t Reflect32(std::uint64_t v) {
  std::uint64_t r = 0;
  // Mirrors the low 32 bits so that bit i moves to bit 31 - i, turning a normal-form constant into
  // the reflected form the lanes use.
  for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1) << (31 - i);
  return r;
}
// The pair of multipliers that moves a 128-bit lane forward by distance bits: the low half
// (the earlier bytes, higher powers) and the high half.
struct FoldConstants {
  std::uint64_t low;
  std::uint64_t high;
};
constexpr FoldConstants Fold(int distance) {
  // The two exponents differ by 64, the width of one half-lane; each is reflected and shifted left
  // one bit to line up with the reflected lanes.
  return {Reflect32(XPowModP(distance + 32)) << 1, Reflect32(XPowModP(distance - 32)) << 1};
}
// Distances are in bits: 128 moves a lane over the next 16 bytes, 512 over a stride of four
// 128-bit lanes, and 2048 over a stride of four 512-bit registers.
constexpr FoldConstants kFold128 = Fold(128);
constexpr FoldConstants kFold512 = Fold(512);
constexpr FoldConstants kFold2048 = Fold(2048);
// Pins two computed constants, so a change to XPowModP, Reflect32 or Fold fails the build.
static_assert(kFold512.low == 0x154442bd4 && kFold128.high == 0xccaa009e);

#ifdef NQ_CRC_X86

// The register left after folding is a 16-byte message with the same remainder.
std::uint32_t FinishLane(const void* lane, const std::uint8_t* tail, std::size_t tailLength) {
  // The lane is copied out so the portable code reads it in memory order. The register starts at 0
  // because the caller's state was already XORed into the first lane.
  std::uint8_t bytes[16];
  std::memcpy(bytes, lane, 16);
  const std::uint32_t state = CrcUpdate32Portable(bytes, 16, 0);
  return CrcUpdate32Portable(tail, tailLength, state);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold128(__m128i x, __m128i data,
                                                                __m128i k) {
  // Selector 0x00 multiplies the low halves of x and k, and 0x11 the high halves; their XOR is x
  // moved forward by k's distance, and the data it lands on is XORed in.
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), data);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load128(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul"))) inline __m512i Fold512(__m512i x,
                                                                                     __m512i data,
                                                                                     __m512i k) {
  // The same fold on four 128-bit lanes at once; one ternary-logic instruction merges both
  // products with data.
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00),
                                   _mm512_clmulepi64_epi128(x, k, 0x11), data, 0x96);
}

__attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul"))) inline __m512i Load512(
    const std::uint8_t* p) {
  return _mm512_loadu_si512(p);
}

#endif

}  // namespace

#ifdef NQ_CRC_X86

// The kernel's target attribute names both features, so both must be present.
bool CrcFoldingClmulAvailable() {
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

// The AVX-512 kernel also uses the 128-bit helpers and falls back to CrcFoldClmul, so it needs
// their features as well.
bool CrcFoldingAvx512Available() {
  return CrcFoldingClmulAvailable() && __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("vpclmulqdq");
}

__attribute__((target("pclmul,sse4.1"))) std::uint32_t CrcFoldClmul(const void* data, std::size_t n,
                                                                    std::uint32_t state) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  // Below 64 bytes there is not one full stride for the four lanes, so the table code handles the
  // input.
  if (n < 64) return CrcUpdate32Portable(p, n, state);
  const __m128i k512 =
      _mm_set_epi64x(static_cast<long long>(kFold512.high), static_cast<long long>(kFold512.low));
  const __m128i k128 =
      _mm_set_epi64x(static_cast<long long>(kFold128.high), static_cast<long long>(kFold128.low));
  // The incoming register covers only the first four bytes, as the table method XORs it before its
  // first lookups.
  __m128i x0 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i x1 = Load128(p + 16);
  __m128i x2 = Load128(p + 32);
  __m128i x3 = Load128(p + 48);
  p += 64;
  n -= 64;
  // Each lane jumps 512 bits onto the lane 64 bytes later, so the four stay independent until the
  // end.
  while (n >= 64) {
    x0 = Fold128(x0, Load128(p), k512);
    x1 = Fold128(x1, Load128(p + 16), k512);
    x2 = Fold128(x2, Load128(p + 32), k512);
    x3 = Fold128(x3, Load128(p + 48), k512);
    p += 64;
    n -= 64;
  }
  // Collapses the four lanes in order, each fold moving the running lane 128 bits onto the next
  // one.
  __m128i x = Fold128(x0, x1, k128);
  x = Fold128(x, x2, k128);
  x = Fold128(x, x3, k128);
  // For 100 bytes: 64 fill the lanes, two 16-byte blocks are folded here, and 4 bytes go to
  // FinishLane.
  while (n >= 16) {
    x = Fold128(x, Load128(p), k128);
    p += 16;
    n -= 16;
  }
  return FinishLane(&x, p, n);
}

__attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul"))) std::uint32_t CrcFoldAvx512(
    const void* data, std::size_t n, std::uint32_t state) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  // Below 256 bytes the 128-bit kernel takes over, and that kernel itself falls back below 64
  // bytes.
  if (n < 256) return CrcFoldClmul(p, n, state);
  const auto k2048 = _mm512_set_epi64(
      static_cast<long long>(kFold2048.high), static_cast<long long>(kFold2048.low),
      static_cast<long long>(kFold2048.high), static_cast<long long>(kFold2048.low),
      static_cast<long long>(kFold2048.high), static_cast<long long>(kFold2048.low),
      static_cast<long long>(kFold2048.high), static_cast<long long>(kFold2048.low));
  const auto k512 =
      _mm512_set_epi64(static_cast<long long>(kFold512.high), static_cast<long long>(kFold512.low),
                       static_cast<long long>(kFold512.high), static_cast<long long>(kFold512.low),
                       static_cast<long long>(kFold512.high), static_cast<long long>(kFold512.low),
                       static_cast<long long>(kFold512.high), static_cast<long long>(kFold512.low));
  // The zero-extended register goes into element 0, the first four bytes of the first lane.
  __m512i z0 = _mm512_xor_si512(Load512(p), _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, state));
  __m512i z1 = Load512(p + 64);
  __m512i z2 = Load512(p + 128);
  __m512i z3 = Load512(p + 192);
  p += 256;
  n -= 256;
  while (n >= 256) {
    z0 = Fold512(z0, Load512(p), k2048);
    z1 = Fold512(z1, Load512(p + 64), k2048);
    z2 = Fold512(z2, Load512(p + 128), k2048);
    z3 = Fold512(z3, Load512(p + 192), k2048);
    p += 256;
    n -= 256;
  }
  // The four registers collapse by 512-bit folds, then whole 64-byte blocks follow, leaving under
  // 64 bytes.
  __m512i z = Fold512(z0, z1, k512);
  z = Fold512(z, z2, k512);
  z = Fold512(z, z3, k512);
  while (n >= 64) {
    z = Fold512(z, Load512(p), k512);
    p += 64;
    n -= 64;
  }
  const __m128i k128 =
      _mm_set_epi64x(static_cast<long long>(kFold128.high), static_cast<long long>(kFold128.low));
  // The register is stored so its four 128-bit lanes can be collapsed as in CrcFoldClmul;
  // alignas(64) is required by the aligned store.
  alignas(64) std::uint8_t lanes[64];
  _mm512_store_si512(lanes, z);
  __m128i x = Fold128(Load128(lanes), Load128(lanes + 16), k128);
  x = Fold128(x, Load128(lanes + 32), k128);
  x = Fold128(x, Load128(lanes + 48), k128);
  while (n >= 16) {
    x = Fold128(x, Load128(p), k128);
    p += 16;
    n -= 16;
  }
  return FinishLane(&x, p, n);
}

#else

// Without x86 there is no carry-less kernel, so the checks report false and both kernels forward
// to the table code.
bool CrcFoldingClmulAvailable() {
  return false;
}
bool CrcFoldingAvx512Available() {
  return false;
}
std::uint32_t CrcFoldClmul(const void* p, std::size_t n, std::uint32_t state) {
  return CrcUpdate32Portable(p, n, state);
}
std::uint32_t CrcFoldAvx512(const void* p, std::size_t n, std::uint32_t state) {
  return CrcUpdate32Portable(p, n, state);
}

#endif

}  // namespace nq::codecs
