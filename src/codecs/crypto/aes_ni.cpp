/*
 * Provides AES counter-mode block kernels on x86 AES instructions, and the run-time checks
 * AesCtrXor uses to pick among them. On other targets the checks return false and both kernels
 * forward to the portable one. The AES-NI kernel encrypts eight counter blocks per pass so their
 * rounds interleave, then does the rest one at a time. The VAES kernel does sixteen per pass in
 * four 512-bit registers and hands what is left to the AES-NI kernel. Both XOR the key stream into
 * data in place, with the counter layout of CounterBlock.
 */
#include "codecs/crypto/aes_ni.h"

#include <cstring>

#include "codecs/crypto/aes_ctr.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "codecs/cpu_leaf7.h"
#define NQ_AES_X86 1
#endif

namespace nq::codecs {

#ifdef NQ_AES_X86

namespace {

constexpr std::size_t kLanes = 8;

__attribute__((target("aes,sse4.1"))) inline __m128i RoundKey(const AesKey& key, int r) {
  // An aligned load works here because RoundKeys is aligned to 16 bytes and each round key is 16
  // bytes long.
  return _mm_load_si128(reinterpret_cast<const __m128i*>(key.RoundKeys.data()) + r);
}

// The counter block: the 64-bit counter in the low eight bytes, zeros above.
__attribute__((target("aes,sse4.1"))) inline __m128i Counter(std::uint64_t c) {
  return _mm_set_epi64x(0, static_cast<long long>(c));
}

__attribute__((target("aes,sse4.1"))) inline void XorInto(std::uint8_t* data, __m128i stream) {
  auto* p = reinterpret_cast<__m128i*>(data);
  _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), stream));
}

}  // namespace

bool AesNiAvailable() {
  // The functions with these target attributes need both features at run time.
  return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
}

bool AesVaesAvailable() {
  return AesNiAvailable() && __builtin_cpu_supports("avx512f") &&
         CpuHasVaes();
}

__attribute__((target("aes,sse4.1"))) void AesNiCtrXorBlocks(const AesKey& key,
                                                             std::uint64_t counter,
                                                             std::uint8_t* data,
                                                             std::size_t blocks) {
  const int rounds = key.Rounds;
  while (blocks >= kLanes) {
    __m128i s[kLanes];
    const __m128i k0 = RoundKey(key, 0);
    // AddRoundKey for eight consecutive counters, before the shared round loop.
    for (std::size_t i = 0; i < kLanes; ++i) s[i] = _mm_xor_si128(Counter(counter + i), k0);
    for (int r = 1; r < rounds; ++r) {
      const __m128i k = RoundKey(key, r);
      // Each round key is applied to all eight blocks in turn, so the independent aesenc
      // instructions can overlap.
      for (std::size_t i = 0; i < kLanes; ++i) s[i] = _mm_aesenc_si128(s[i], k);
    }
    const __m128i last = RoundKey(key, rounds);
    for (std::size_t i = 0; i < kLanes; ++i)
      XorInto(data + i * kAesBlockSize, _mm_aesenclast_si128(s[i], last));
    counter += kLanes;
    data += kLanes * kAesBlockSize;
    blocks -= kLanes;
  }
  // Handles fewer than eight blocks, or none, one block per step.
  for (; blocks > 0; --blocks, ++counter, data += kAesBlockSize) {
    __m128i s = _mm_xor_si128(Counter(counter), RoundKey(key, 0));
    for (int r = 1; r < rounds; ++r) s = _mm_aesenc_si128(s, RoundKey(key, r));
    XorInto(data, _mm_aesenclast_si128(s, RoundKey(key, rounds)));
  }
}

__attribute__((target("avx512f,vaes,aes,sse4.1"))) void AesVaesCtrXorBlocks(
    const AesKey& key, std::uint64_t counter, std::uint8_t* data, std::size_t blocks) {
  constexpr std::size_t kRegs = 4;  // 4 registers x 4 blocks in flight
  constexpr std::size_t kStep = kRegs * 4;
  const int rounds = key.Rounds;
  __m512i k[15];
  // Each 128-bit round key is copied into all four lanes, because the 512-bit aesenc works on each
  // lane with that lane's key.
  for (int r = 0; r <= rounds; ++r) {
    alignas(64) std::uint8_t four[64];
    for (int i = 0; i < 4; ++i)
      std::memcpy(four + 16 * i, key.RoundKeys.data() + 16 * r, 16);
    k[r] = _mm512_load_si512(four);
  }
  // The low 64 bits of lane i hold i and the high bits hold zero. Added to the broadcast counter,
  // this gives counter through counter + 3 in one register. Adding four moves on to the next
  // register's counters.
  const __m512i lane = _mm512_set_epi64(0, 3, 0, 2, 0, 1, 0, 0);
  const __m512i four = _mm512_set_epi64(0, 4, 0, 4, 0, 4, 0, 4);
  while (blocks >= kStep) {
    __m512i c = _mm512_add_epi64(_mm512_set_epi64(0, static_cast<long long>(counter), 0,
                                                  static_cast<long long>(counter), 0,
                                                  static_cast<long long>(counter), 0,
                                                  static_cast<long long>(counter)),
                                 lane);
    __m512i s[kRegs];
    for (std::size_t i = 0; i < kRegs; ++i) {
      s[i] = _mm512_xor_si512(c, k[0]);
      c = _mm512_add_epi64(c, four);
    }
    for (int r = 1; r < rounds; ++r)
      for (std::size_t i = 0; i < kRegs; ++i) s[i] = _mm512_aesenc_epi128(s[i], k[r]);
    for (std::size_t i = 0; i < kRegs; ++i) {
      std::uint8_t* p = data + i * 64;
      const __m512i x = _mm512_aesenclast_epi128(s[i], k[rounds]);
      _mm512_storeu_si512(p, _mm512_xor_si512(_mm512_loadu_si512(p), x));
    }
    counter += kStep;
    data += kStep * kAesBlockSize;
    blocks -= kStep;
  }
  // Up to fifteen leftover blocks.
  AesNiCtrXorBlocks(key, counter, data, blocks);
}

#else

bool AesNiAvailable() { return false; }
bool AesVaesAvailable() { return false; }
void AesNiCtrXorBlocks(const AesKey& key, std::uint64_t counter, std::uint8_t* data,
                       std::size_t blocks) {
  AesCtrXorBlocksPortable(key, counter, data, blocks);
}
void AesVaesCtrXorBlocks(const AesKey& key, std::uint64_t counter, std::uint8_t* data,
                         std::size_t blocks) {
  AesCtrXorBlocksPortable(key, counter, data, blocks);
}

#endif

}  // namespace nq::codecs
