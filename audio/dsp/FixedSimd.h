#pragma once
// FixedSimd: four-lane (SSE4.1) and eight-lane (AVX2) forms of the
// fixed-point products of the decoders' transforms and the effect stages for
// x86-64 hosts, giving exactly the bits of the scalar forms (FixedPoint's
// wrapping sums, the 64-bit products shifted by 16), so a decoder's or a
// stage's output is the same whichever path runs. The appliance's
// processor and any other build use the scalar code alone.
//
// Each function carries its own target attribute; callers check
// Available() or Available8() and call functions that carry the same
// attribute (BRISVAL_SSE41, BRISVAL_AVX2).
//
// Threading: pure functions.

// (Not where the build forbids vector registers: the effect stages compile
// so once to prove they use the general registers alone.)
#if defined(__x86_64__) && defined(__GNUC__) && defined(__SSE2__)
#define BRISVAL_HAVE_SSE41_PATH 1
#include <immintrin.h>

#include <cstdint>

#define BRISVAL_SSE41 __attribute__((target("sse4.1")))
#define BRISVAL_AVX2 __attribute__((target("avx2")))

namespace FixedSimd {

// Tests turn the lane paths off to compare them with the scalar code.
inline bool& Enabled() {
  static bool enabled = true;
  return enabled;
}
inline bool Available() {
  static const bool available = __builtin_cpu_supports("sse4.1") != 0;
  return available && Enabled();
}
// The eight-lane forms below (AVX2).
inline bool Available8() {
  static const bool available = __builtin_cpu_supports("avx2") != 0;
  return available && Enabled();
}

// Lanes i: (a[i] * c[i'] + round) >> 16, low 32 bits, where i' is the
// even lane of i's pair (0 for lanes 0 and 1, 2 for lanes 2 and 3): the
// multiplier comes in pairs (c0, c0, c1, c1). round: 0x8000 or 0.
BRISVAL_SSE41 inline __m128i MulPairs(__m128i a, __m128i c, __m128i round) {
  const __m128i even = _mm_srli_epi64(_mm_add_epi64(_mm_mul_epi32(a, c), round), 16);
  const __m128i odd =
      _mm_srli_epi64(_mm_add_epi64(_mm_mul_epi32(_mm_srli_epi64(a, 32), c), round), 16);
  return _mm_blend_epi16(even, _mm_slli_epi64(odd, 32), 0xCC);
}

// Lanes i: (a[i] * c[i] + round) >> 16, low 32 bits, for any four c.
BRISVAL_SSE41 inline __m128i Mul(__m128i a, __m128i c, __m128i round) {
  const __m128i even = _mm_srli_epi64(_mm_add_epi64(_mm_mul_epi32(a, c), round), 16);
  const __m128i odd = _mm_srli_epi64(
      _mm_add_epi64(_mm_mul_epi32(_mm_srli_epi64(a, 32), _mm_srli_epi64(c, 32)), round), 16);
  return _mm_blend_epi16(even, _mm_slli_epi64(odd, 32), 0xCC);
}

BRISVAL_SSE41 inline __m128i Load(const int32_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
BRISVAL_SSE41 inline void Store(int32_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The same three on eight lanes: each 128-bit half as above.
BRISVAL_AVX2 inline __m256i MulPairs8(__m256i a, __m256i c, __m256i round) {
  const __m256i even = _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epi32(a, c), round), 16);
  const __m256i odd =
      _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epi32(_mm256_srli_epi64(a, 32), c), round), 16);
  return _mm256_blend_epi16(even, _mm256_slli_epi64(odd, 32), 0xCC);
}
BRISVAL_AVX2 inline __m256i Mul8(__m256i a, __m256i c, __m256i round) {
  const __m256i even = _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epi32(a, c), round), 16);
  const __m256i odd = _mm256_srli_epi64(
      _mm256_add_epi64(_mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(c, 32)), round),
      16);
  return _mm256_blend_epi16(even, _mm256_slli_epi64(odd, 32), 0xCC);
}
BRISVAL_AVX2 inline __m256i Load8(const int32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
BRISVAL_AVX2 inline void Store8(int32_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Four radix-2 butterflies at once on complex values (re, im) in pairs of
// lanes: t = b (c, s) as (b.re c + sign0 b.im s, b.im c + sign1 b.re s)
// with the products rounded by `round` (each 64-bit product gets it before
// the shift), then b := a - t, a := a + t. w: (c_k, c_k, .. c_k+3, c_k+3,
// s_k, s_k, .. s_k+3, s_k+3); signs: (sign0, sign1) four times.
BRISVAL_AVX2 inline void Butterflies8(__m256i& a, __m256i& b, const int32_t* w, __m256i round,
                                      __m256i signs) {
  const __m256i bc = MulPairs8(b, Load8(w), round);
  const __m256i bs = MulPairs8(_mm256_shuffle_epi32(b, 0xB1), Load8(w + 8), round);
  const __m256i t = _mm256_add_epi32(bc, _mm256_sign_epi32(bs, signs));
  b = _mm256_sub_epi32(a, t);
  a = _mm256_add_epi32(a, t);
}

// `passes` radix-2 decimation-in-time passes over n complex values in z,
// from blocks of 8 (span 4) up, two passes at a time where they can be (the
// four values a butterfly pair of one pass and the next touch stay in
// registers; the arithmetic is that of one pass after the other). twiddles:
// the passes' twiddles one after the other, 4 span values each, laid out as
// Butterflies8 takes them; the rounding and the signs as there (constants,
// so that a rounding of 0 costs nothing).
template <int64_t kRound, int32_t kSign0, int32_t kSign1>
BRISVAL_AVX2 void RadixTwoPasses8(int32_t* z, int n, int passes, const int32_t* twiddles) {
  const __m256i round = _mm256_set1_epi64x(kRound);
  const __m256i signs =
      _mm256_set_epi32(kSign1, kSign0, kSign1, kSign0, kSign1, kSign0, kSign1, kSign0);
  int span = 4;
  if (passes % 2 != 0) {
    for (int start = 0; start < n; start += 2 * span)
      for (int k = 0; k < span; k += 4) {
        int32_t* pa = z + 2 * (start + k);
        int32_t* pb = pa + 2 * span;
        __m256i a = Load8(pa), b = Load8(pb);
        Butterflies8(a, b, twiddles + 4 * k, round, signs);
        Store8(pa, a);
        Store8(pb, b);
      }
    twiddles += 4 * span;
    span *= 2;
    --passes;
  }
  for (; passes > 0; passes -= 2) {
    const int32_t* next = twiddles + 4 * span;
    for (int start = 0; start < n; start += 4 * span) {
      int32_t* p0 = z + 2 * start;
      int32_t* p1 = p0 + 2 * span;
      int32_t* p2 = p1 + 2 * span;
      int32_t* p3 = p2 + 2 * span;
      for (int k = 0; k < span; k += 4) {
        __m256i v0 = Load8(p0 + 2 * k), v1 = Load8(p1 + 2 * k);
        __m256i v2 = Load8(p2 + 2 * k), v3 = Load8(p3 + 2 * k);
        Butterflies8(v0, v1, twiddles + 4 * k, round, signs);
        Butterflies8(v2, v3, twiddles + 4 * k, round, signs);
        Butterflies8(v0, v2, next + 4 * k, round, signs);
        Butterflies8(v1, v3, next + 4 * (k + span), round, signs);
        Store8(p0 + 2 * k, v0);
        Store8(p1 + 2 * k, v1);
        Store8(p2 + 2 * k, v2);
        Store8(p3 + 2 * k, v3);
      }
    }
    twiddles = next + 8 * span;
    span *= 4;
  }
}

}  // namespace FixedSimd
#endif
