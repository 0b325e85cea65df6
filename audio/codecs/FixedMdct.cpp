/*
 * Computes a fixed-point inverse MDCT of n = 2^bits points, turning n/2 input coefficients into n
 * outputs. It pre-rotates the input into bit-reversed order, runs an n/4-point complex FfixedFft,
 * post-rotates, then unfolds the result by mirroring. Init builds one set of twiddles in three
 * layouts: SplitTwiddles runs for the scalar loops, pairs for four lanes and quads for eight
 * lanes. ImdctCalc picks the layout on each call from what FixedSimd reports, and scratch carries
 * the n/4 complex values between the steps. Init calls End first, and End empties every table, so
 * a failed Init leaves an empty object.
 */
#include "audio/codecs/FixedMdct.h"

#include "audio/dsp/FixedSimd.h"
#include "audio/codecs/FixedTrig.h"

namespace {

// Subtracts the 32-bit patterns, so damaged input wraps instead of overflowing. As a result Neg
// maps INT32_MIN to itself, which is also what _mm_sign_epi32 does in the vector paths.
inline int32_t Sub(int32_t a, int32_t b) {
  return FixedPoint::FromBits32(FixedPoint::Bits32(a) - FixedPoint::Bits32(b));
}
inline int32_t Neg(int32_t a) { return Sub(0, a); }

#ifdef BRISVAL_HAVE_SSE41_PATH
// Two rotations at once: v = (a0, b0, a1, b1), t = 8 twiddle values
// (see pairs): (a c - b s, b c + a s) per value, products truncated.
BRISVAL_SSE41 inline __m128i Rotate(__m128i v, const int32_t* t) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i vc = FixedSimd::MulPairs(v, FixedSimd::Load(t), zero);
  // The 0xB1 shuffle turns each (a, b) into (b, a) before the sine product. The mask is -1 in
  // lanes 0 and 2, because set_epi32 lists lanes from high to low, so those lanes get a c - b s
  // and lanes 1 and 3 get b c + a s.
  const __m128i vs = FixedSimd::MulPairs(_mm_shuffle_epi32(v, 0xB1), FixedSimd::Load(t + 4), zero);
  return _mm_add_epi32(vc, _mm_sign_epi32(vs, _mm_set_epi32(1, -1, 1, -1)));
}

BRISVAL_SSE41 void PreRotateSse41(const int32_t* input, int32_t* z, int n, const uint16_t* rev,
                                  const int32_t* pairs) {
  const int half = n / 2;
  // Handles two values of k per step. n/4 is even for every n that Init accepts (n >= 16).
  for (int k = 0; k < n / 4; k += 2) {
    // (input[half-1-2k], input[2k], input[half-3-2k], input[2k+2])
    const __m128i l = FixedSimd::Load(input + 2 * k);
    const __m128i r = FixedSimd::Load(input + half - 4 - 2 * k);
    // Blend mask 0xCC takes 32-bit lanes 1 and 3 from l, which builds the vector described above.
    const __m128i v = _mm_blend_epi16(_mm_shuffle_epi32(r, _MM_SHUFFLE(1, 1, 3, 3)),
                                      _mm_shuffle_epi32(l, _MM_SHUFFLE(2, 2, 0, 0)), 0xCC);
    // pairs stores 8 values for each two k, so the twiddles for k start at 4k.
    const __m128i w = Rotate(v, pairs + 4 * k);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(z + 2 * rev[k]), w);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(z + 2 * rev[k + 1]), _mm_unpackhi_epi64(w, w));
  }
}

BRISVAL_SSE41 void PostRotateSse41(int32_t* z, int n, const int32_t* pairs) {
  for (int k = 0; k < n / 4; k += 2)
    FixedSimd::Store(z + 2 * k, Rotate(FixedSimd::Load(z + 2 * k), pairs + 4 * k));
}

// The rotations on eight lanes (t: see quads).
BRISVAL_AVX2 inline __m256i Rotate8(__m256i v, const int32_t* t) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i vc = FixedSimd::MulPairs8(v, FixedSimd::Load8(t), zero);
  const __m256i vs =
      FixedSimd::MulPairs8(_mm256_shuffle_epi32(v, 0xB1), FixedSimd::Load8(t + 8), zero);
  return _mm256_add_epi32(vc, _mm256_sign_epi32(vs, _mm256_set_epi32(1, -1, 1, -1, 1, -1, 1, -1)));
}

BRISVAL_AVX2 void PreRotateAvx2(const int32_t* input, int32_t* z, int n, const uint16_t* rev,
                                const int32_t* quads) {
  const int half = n / 2;
  // Handles four values of k per step. n/4 is a multiple of 4 because n >= 16.
  for (int k = 0; k < n / 4; k += 4) {
    const __m256i l = FixedSimd::Load8(input + 2 * k);
    // Swapping the 128-bit halves puts input[half-4-2k .. half-1-2k] low and the four values below
    // it high. The four-lane shuffles then give k and k+1 in the low half and k+2 and k+3 in the
    // high half, since half-5-2k = half-1-2(k+2).
    const __m256i r = _mm256_permute4x64_epi64(FixedSimd::Load8(input + half - 8 - 2 * k), 0x4E);
    const __m256i v = _mm256_blend_epi16(_mm256_shuffle_epi32(r, _MM_SHUFFLE(1, 1, 3, 3)),
                                         _mm256_shuffle_epi32(l, _MM_SHUFFLE(2, 2, 0, 0)), 0xCC);
    const __m256i w = Rotate8(v, quads + 4 * k);
    const __m128i low = _mm256_castsi256_si128(w), high = _mm256_extracti128_si256(w, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(z + 2 * rev[k]), low);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(z + 2 * rev[k + 1]), _mm_unpackhi_epi64(low, low));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(z + 2 * rev[k + 2]), high);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(z + 2 * rev[k + 3]),
                     _mm_unpackhi_epi64(high, high));
  }
}

BRISVAL_AVX2 void PostRotateAvx2(int32_t* z, int n, const int32_t* quads) {
  // Rotates z[k] in place with the same twiddles the pre-rotation used.
  for (int k = 0; k < n / 4; k += 4)
    FixedSimd::Store8(z + 2 * k, Rotate8(FixedSimd::Load8(z + 2 * k), quads + 4 * k));
}

// The symmetric output of ImdctCalc, two values of z from the middle up and
// two down at a time.
BRISVAL_SSE41 void OutputSse41(const int32_t* z, int32_t* output, int n) {
  const int half = n / 2;
  const int eighth = n / 8;
  const __m128i minusEven = _mm_set_epi32(1, -1, 1, -1);
  const __m128i minusOdd = _mm_set_epi32(-1, 1, -1, 1);
  // Handles two values of k per step. For example, the first store is (-up(k).im, down(k).re,
  // -up(k+1).im, down(k+1).re) into output[2k..2k+3], matching the scalar loop. The last store
  // uses minusOdd because its top lane, output[n-1-2k], is -up(k).re.
  for (int k = 0; k < eighth; k += 2) {
    const __m128i u = FixedSimd::Load(z + 2 * (eighth + k));      // up k, up k+1
    const __m128i d = FixedSimd::Load(z + 2 * (eighth - 2 - k));  // down k+1, down k
    const auto pick = [](__m128i a, __m128i b)
                          BRISVAL_SSE41 { return _mm_blend_epi16(a, b, 0xCC); };
    FixedSimd::Store(output + 2 * k,
                     _mm_sign_epi32(pick(_mm_shuffle_epi32(u, _MM_SHUFFLE(3, 3, 1, 1)),
                                         _mm_shuffle_epi32(d, _MM_SHUFFLE(0, 0, 2, 2))),
                                    minusEven));
    FixedSimd::Store(output + half + 2 * k,
                     _mm_sign_epi32(pick(_mm_shuffle_epi32(u, _MM_SHUFFLE(2, 2, 0, 0)),
                                         _mm_shuffle_epi32(d, _MM_SHUFFLE(1, 1, 3, 3))),
                                    minusEven));
    FixedSimd::Store(output + half - 4 - 2 * k,
                     _mm_sign_epi32(pick(_mm_shuffle_epi32(d, _MM_SHUFFLE(2, 2, 0, 0)),
                                         _mm_shuffle_epi32(u, _MM_SHUFFLE(1, 1, 3, 3))),
                                    minusEven));
    FixedSimd::Store(output + n - 4 - 2 * k,
                     _mm_sign_epi32(pick(_mm_shuffle_epi32(d, _MM_SHUFFLE(3, 3, 1, 1)),
                                         _mm_shuffle_epi32(u, _MM_SHUFFLE(0, 0, 2, 2))),
                                    minusOdd));
  }
}
#endif

}  // namespace

bool FixedMdct::Init(int bits, bool inverse) {
  End();
  // bits 4..18 gives the FFT bits-2 in 2..16, which is FixedFft's range. It also keeps n >= 16,
  // which the vector loops' steps over n/4 and n/8 need.
  if (bits < 4 || bits > 18) return false;
  nbits = bits;
  n = 1 << bits;
  const int quarter = n / 4;
  tcos.resize(static_cast<size_t>(quarter));
  tsin.resize(static_cast<size_t>(quarter));
  scratch.resize(static_cast<size_t>(quarter));
  for (int i = 0; i < quarter; ++i) {
    // (i + 1/8) / n of a turn.
    const int32_t angle = FixedTrig::AngleQ16(int64_t{i} * 65536 + 8192, n);
    tcos[static_cast<size_t>(i)] = -FixedTrig::CosQ16(angle);
    tsin[static_cast<size_t>(i)] = -FixedTrig::SinQ16(angle);
  }
  rotation.Clear();
  rotation.Append(tcos.data(), tsin.data(), quarter);
  pairs.clear();
  // Layout (c_k, c_k, c_k+1, c_k+1, s_k, s_k, s_k+1, s_k+1) for each even k, as the four-lane
  // Rotate reads it.
  for (int k = 0; k < quarter; k += 2)
    for (const std::vector<int32_t>* t : {&tcos, &tsin})
      for (int i : {k, k, k + 1, k + 1}) pairs.push_back((*t)[static_cast<size_t>(i)]);
  quads.clear();
  // Each twiddle is doubled, in groups of four k: eight cosines, then eight sines, matching
  // Rotate8's two loads.
  for (int k = 0; k < quarter; k += 4)
    for (const std::vector<int32_t>* t : {&tcos, &tsin})
      for (int i = k; i < k + 4; ++i)
        for (int twice = 0; twice < 2; ++twice) quads.push_back((*t)[static_cast<size_t>(i)]);
  // Runs the FFT on n/4 points. If it fails, End also drops the tables built above.
  if (!fft.Init(bits - 2, inverse)) {
    End();
    return false;
  }
  return true;
}

void FixedMdct::End() {
  n = 0;
  nbits = 0;
  tcos.clear();
  tcos.shrink_to_fit();
  tsin.clear();
  tsin.shrink_to_fit();
  scratch.clear();
  scratch.shrink_to_fit();
  pairs.clear();
  pairs.shrink_to_fit();
  quads.clear();
  quads.shrink_to_fit();
  rotation.Clear();
  fft.End();
}

void FixedMdct::ImdctCalc(int32_t* output, const int32_t* input) {
  const int half = n / 2;
  const int quarter = n / 4;
  const int eighth = n / 8;
  const uint16_t* rev = fft.RevTab();
  FixedComplex* z = scratch.data();
  // Stays false when the vector path is not compiled in or not available, and then only the scalar
  // loops run. fft.Calc chooses its own path separately.
  bool lanes = false;
#ifdef BRISVAL_HAVE_SSE41_PATH
  lanes = FixedSimd::Available();
  const bool lanes8 = lanes && FixedSimd::Available8();
  if (lanes8)
    PreRotateAvx2(input, reinterpret_cast<int32_t*>(z), n, rev, quads.data());
  else if (lanes)
    PreRotateSse41(input, reinterpret_cast<int32_t*>(z), n, rev, pairs.data());
#endif

  // Pre-rotation into bit-reversed order.
  // z = (x2 c - x1 s, x2 s + x1 c), each product truncated.
  const int32_t* w = rotation.Words();
  // ForEachRun passes each run of twiddles together with compile-time constants for Rotate.
  if (!lanes)
    rotation.ForEachRun(0, quarter, [&](auto kc, auto ks, int from, int to) {
      for (int k = from; k < to; ++k) {
        FixedComplex& out = z[rev[k]];
        SplitTwiddles::Rotate<kc(), ks()>(input[half - 1 - 2 * k], input[2 * k], w[k], out.re,
                                          out.im);
      }
    });

  // The input is in bit-reversed order, so the in-place radix-2 passes leave z in natural order.
  fft.Calc(z);

  // Post-rotation.
#ifdef BRISVAL_HAVE_SSE41_PATH
  if (lanes8)
    PostRotateAvx2(reinterpret_cast<int32_t*>(z), n, quads.data());
  else if (lanes)
    PostRotateSse41(reinterpret_cast<int32_t*>(z), n, pairs.data());
#endif
  if (!lanes)
    rotation.ForEachRun(0, quarter, [&](auto kc, auto ks, int from, int to) {
      for (int k = from; k < to; ++k)
        SplitTwiddles::Rotate<kc(), ks()>(z[k].re, z[k].im, w[k], z[k].re, z[k].im);
    });

    // The symmetric output: the first half from the middle of z, mirrored.
#ifdef BRISVAL_HAVE_SSE41_PATH
  if (lanes) OutputSse41(reinterpret_cast<const int32_t*>(z), output, n);
#endif
  // Worked example for n = 16 (half 8, eighth 2): at k = 0, up = z[2] and down = z[1]. This writes
  // output 0 and 7 as -/+ z[2].im, 1 and 6 as +/- z[1].re, 8 and 15 as -z[2].re, and 9 and 14 as
  // z[1].im. k = 1 fills the other eight outputs.
  for (int k = 0; k < eighth && !lanes; ++k) {
    const FixedComplex up = z[eighth + k];
    const FixedComplex down = z[eighth - 1 - k];
    output[2 * k] = Neg(up.im);
    output[half - 1 - 2 * k] = up.im;
    output[2 * k + 1] = down.re;
    output[half - 2 - 2 * k] = Neg(down.re);
    output[half + 2 * k] = Neg(up.re);
    output[n - 1 - 2 * k] = Neg(up.re);
    output[half + 2 * k + 1] = down.im;
    output[n - 2 - 2 * k] = down.im;
  }
}
