// CRC-64 by folding 128-bit lanes with carry-less multiplication (x86 PCLMULQDQ).
//
// In the reflected form a 128-bit lane holds the message's coefficients highest first from
// bit 0, and a 64 x 64 carry-less product comes out multiplied by one extra x. Folding a lane
// over the next one multiplies its low half by x^192 and its high half by x^128 (mod P), hence
// the constants x^191 and x^127 mod P; the last lane is brought down to 64 bits the same way
// and reduced with eight table steps.
#include <cstring>

#include "codecs/checksum/crc32_folding.h"
#include "codecs/checksum/crc64.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define NQ_CRC64_X86 1
#endif

namespace nq::codecs {

#ifdef NQ_CRC64_X86
namespace {

constexpr std::uint64_t kPolynomial = 0xC96C5795D7870F42;

// x^n mod P in the reflected form (bit j holds x^(63 - j)).
constexpr std::uint64_t XPowModP(int n) {
  std::uint64_t r = std::uint64_t{1} << 63;
  for (int i = 0; i < n; ++i) r = (r >> 1) ^ ((r & 1) ? kPolynomial : 0);
  return r;
}

constexpr std::uint64_t kX191 = XPowModP(191);
constexpr std::uint64_t kX127 = XPowModP(127);

}  // namespace

bool Crc64ClmulAvailable() { return CrcFoldingClmulAvailable(); }

__attribute__((target("pclmul,sse4.1"))) std::uint64_t Crc64FoldClmul(const void* data,
                                                                      std::size_t length,
                                                                      std::uint64_t state) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  if (length < 32) return Crc64UpdatePortable(p, length, state);
  __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                            _mm_cvtsi64_si128(static_cast<long long>(state)));
  p += 16;
  length -= 16;
  const __m128i k = _mm_set_epi64x(static_cast<long long>(kX127), static_cast<long long>(kX191));
  while (length >= 16) {
    const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
    x = _mm_xor_si128(_mm_xor_si128(low, high),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    p += 16;
    length -= 16;
  }
  // lane = low * x^64 + high: low * x^128 first, then the 64-bit remainder.
  const __m128i t = _mm_clmulepi64_si128(x, k, 0x10);  // x's low half times x^127
  std::uint64_t u = static_cast<std::uint64_t>(_mm_cvtsi128_si64(t)) ^
                    static_cast<std::uint64_t>(_mm_extract_epi64(x, 1));
  const std::uint8_t zeros[8] = {};
  u = Crc64UpdatePortable(zeros, 8, u) ^ static_cast<std::uint64_t>(_mm_extract_epi64(t, 1));
  return Crc64UpdatePortable(p, length, u);
}

#else

bool Crc64ClmulAvailable() { return false; }
std::uint64_t Crc64FoldClmul(const void* data, std::size_t length, std::uint64_t state) {
  return Crc64UpdatePortable(data, length, state);
}

#endif

}  // namespace nq::codecs
