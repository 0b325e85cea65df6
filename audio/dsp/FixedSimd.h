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

}  // namespace FixedSimd
#endif
