/*
 * Runs the SHA-1 block function on the x86 SHA instructions, as twenty groups of four rounds
 * unrolled at compile time. On other targets it forwards to the portable kernel. The state lives
 * in abcd with a in the highest lane, and e in the highest lane of e0. e0 and e1 take turns
 * carrying the next group's E input.
 */
#include "codecs/crypto/sha1_shani.h"

#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "codecs/cpu_leaf7.h"
#define NQ_SHA_X86 1
#endif

namespace nq::codecs {

#ifdef NQ_SHA_X86

namespace {

#define NQ_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// Four rounds (group g of 20) with the message words of group g in w[g % 4]. Beside the
// rounds it advances the message schedule: it finishes the words of group g + 1, starts those
// of group g + 3 and mixes group g into those of group g + 2.
template <int g>
NQ_SHA_TARGET inline void Group(__m128i& abcd, __m128i& e0, __m128i& e1, __m128i (&w)[4]) {
  __m128i& e = (g % 2 == 0) ? e0 : e1;
  __m128i& other = (g % 2 == 0) ? e1 : e0;
  if constexpr (g == 0) {
    e = _mm_add_epi32(e, w[0]);
  } else {
    // sha1nexte turns the saved a into the next E by rotating it and adding the message words.
    // Group 0 instead adds the message to e itself.
    e = _mm_sha1nexte_epu32(e, w[g % 4]);
  }
  other = abcd;
  if constexpr (g >= 3 && g <= 18) w[(g + 1) % 4] = _mm_sha1msg2_epu32(w[(g + 1) % 4], w[g % 4]);
  // g / 5 selects the round function and constant for groups 0–4, 5–9, 10–14 and 15–19.
  abcd = _mm_sha1rnds4_epu32(abcd, e, g / 5);
  if constexpr (g >= 1 && g <= 16) w[(g + 3) % 4] = _mm_sha1msg1_epu32(w[(g + 3) % 4], w[g % 4]);
  if constexpr (g >= 2 && g <= 17) w[(g + 2) % 4] = _mm_xor_si128(w[(g + 2) % 4], w[g % 4]);
}

template <int... g>
NQ_SHA_TARGET inline void AllGroups(__m128i& abcd, __m128i& e0, __m128i& e1, __m128i (&w)[4],
                                    std::integer_sequence<int, g...>) {
  (Group<g>(abcd, e0, e1, w), ...);
}

}  // namespace

bool Sha1ShaNiAvailable() {
  return CpuHasSha() && __builtin_cpu_supports("sse4.1") &&
         __builtin_cpu_supports("ssse3");
}

NQ_SHA_TARGET void Sha1CompressShaNi(Sha1State& state, const std::uint8_t* blocks,
                                     std::size_t count) {
  // Reverses all sixteen bytes, so each message word becomes big-endian and word 0 lands in the
  // highest lane, beside a.
  const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state.data())), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; count > 0; --count, blocks += kSha1BlockSize) {
    const __m128i abcdSaved = abcd;
    const __m128i eSaved = e0;
    __m128i w[4];
    for (int i = 0; i < 4; ++i)
      w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks) + i), byteSwap);
    __m128i e1 = _mm_setzero_si128();
    AllGroups(abcd, e0, e1, w, std::make_integer_sequence<int, 20>{});
    // e0 holds abcd from before the last group. Rotating its a gives the final e, to which the
    // saved e is added.
    e0 = _mm_sha1nexte_epu32(e0, eSaved);
    abcd = _mm_add_epi32(abcd, abcdSaved);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state.data()), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

#undef NQ_SHA_TARGET

#else

bool Sha1ShaNiAvailable() { return false; }
void Sha1CompressShaNi(Sha1State& state, const std::uint8_t* blocks, std::size_t count) {
  Sha1CompressPortable(state, blocks, count);
}

#endif

}  // namespace nq::codecs
