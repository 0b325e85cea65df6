#include "audio/codecs/FixedFft.h"

#include <type_traits>

#include "audio/dsp/FixedSimd.h"
#include "audio/codecs/FixedTrig.h"

namespace {

// Sums of the butterflies wrap in 32 bits (damaged streams can overflow).
inline int32_t Add(int32_t a, int32_t b) { return FixedPoint::AddWrap32(a, b); }
inline int32_t Sub(int32_t a, int32_t b) {
  return FixedPoint::FromBits32(FixedPoint::Bits32(a) - FixedPoint::Bits32(b));
}

#ifdef BRISVAL_HAVE_SSE41_PATH
// The first two passes (pairs, then groups of four turning by +i) of the
// inverse transform, two groups of four at a time (m a multiple of 8).
BRISVAL_AVX2 void FirstPassesAvx2(int32_t* z, int m) {
  const __m256i plusI = _mm256_set_epi32(1, -1, 1, 1, 1, -1, 1, 1);
  for (int k = 0; k < m; k += 8) {
    int32_t* p = z + 2 * k;
    const __m256i a = FixedSimd::Load8(p),
                  b = FixedSimd::Load8(p + 8);                  // (z0 z1 | z2 z3), (z4 z5 | z6 z7)
    const __m256i v01 = _mm256_permute2x128_si256(a, b, 0x20);  // (z0 z1 | z4 z5)
    const __m256i v23 = _mm256_permute2x128_si256(a, b, 0x31);  // (z2 z3 | z6 z7)
    const __m256i lo = _mm256_unpacklo_epi64(v01, v23), hi = _mm256_unpackhi_epi64(v01, v23);
    const __m256i sum = _mm256_add_epi32(lo, hi), diff = _mm256_sub_epi32(lo, hi);
    const __m256i x01 = _mm256_unpacklo_epi64(sum, diff), x23 = _mm256_unpackhi_epi64(sum, diff);
    // (x2, i x3) with i x3 = (-x3.im, x3.re)
    const __m256i t = _mm256_sign_epi32(_mm256_shuffle_epi32(x23, _MM_SHUFFLE(2, 3, 1, 0)), plusI);
    const __m256i r01 = _mm256_add_epi32(x01, t), r23 = _mm256_sub_epi32(x01, t);
    FixedSimd::Store8(p, _mm256_permute2x128_si256(r01, r23, 0x20));
    FixedSimd::Store8(p + 8, _mm256_permute2x128_si256(r01, r23, 0x31));
  }
}

#endif

}  // namespace

bool FixedFft::Init(int bits, bool inv) {
  End();
  if (bits < 2 || bits > 16) return false;
  nbits = bits;
  inverse = inv;
  const int m = 1 << bits;
  revtab.resize(static_cast<size_t>(m));
  exptab.resize(static_cast<size_t>(m / 2));
  for (int i = 0; i < m / 2; ++i) {
    const int32_t angle = FixedTrig::AngleQ16(int64_t{i} * 65536, m);
    const int32_t s = FixedTrig::SinQ16(angle);
    exptab[static_cast<size_t>(i)] = {FixedTrig::CosQ16(angle), inverse ? s : -s};
  }
  for (int j = 0; j < m; ++j) {
    int r = 0;
    for (int b = 0; b < bits; ++b) {
      if (j & (1 << b)) r |= 1 << (bits - 1 - b);
    }
    revtab[static_cast<size_t>(j)] = static_cast<uint16_t>(r);
  }
  passTwiddles.Clear();
  for (int half = 4; half < m; half *= 2)
    for (int j = 0; j < half; ++j) {
      const FixedComplex& w = exptab[static_cast<size_t>(j * (m / (2 * half)))];
      passTwiddles.Append(&w.re, &w.im, 1);
    }
  quads.clear();
  for (int half = 4; half < m; half *= 2) {
    const int step = m / (2 * half);
    for (int j = 0; j < half; j += 4)
      for (int part = 0; part < 2; ++part)
        for (int i = j; i < j + 4; ++i) {
          const FixedComplex w = exptab[static_cast<size_t>(i * step)];
          quads.push_back(part == 0 ? w.re : w.im);
          quads.push_back(part == 0 ? w.re : w.im);
        }
  }
  return true;
}

void FixedFft::End() {
  nbits = 0;
  quads.clear();
  quads.shrink_to_fit();
  passTwiddles.Clear();
  revtab.clear();
  revtab.shrink_to_fit();
  exptab.clear();
  exptab.shrink_to_fit();
}

void FixedFft::Calc(FixedComplex* z) const {
  const int m = 1 << nbits;
#ifdef BRISVAL_HAVE_SSE41_PATH
  if (inverse && m >= 8 && FixedSimd::Available8()) {
    int32_t* values = reinterpret_cast<int32_t*>(z);
    FirstPassesAvx2(values, m);
    // The passes of blocks of 8 .. m: t = (b.re w.re - b.im w.im, b.re w.im
    // + b.im w.re), products truncated.
    int passes = 0;
    for (int h = 4; h < m; h *= 2) ++passes;
    FixedSimd::RadixTwoPasses8<0, -1, 1>(values, m, passes, quads.data());
    return;
  }
#endif

  // The first two passes on each group of four at once (pairs, then the
  // second butterfly turning by +-i), the sums those two would form.
  const auto firstPasses = [z, m](auto inverseTurn) {
    for (FixedComplex* p = z; p != z + m; p += 4) {
      const FixedComplex y0 = p[0], y1 = p[1], y2 = p[2], y3 = p[3];
      const FixedComplex x0 = {Add(y0.re, y1.re), Add(y0.im, y1.im)};
      const FixedComplex x1 = {Sub(y0.re, y1.re), Sub(y0.im, y1.im)};
      const FixedComplex x2 = {Add(y2.re, y3.re), Add(y2.im, y3.im)};
      const FixedComplex x3 = {Sub(y2.re, y3.re), Sub(y2.im, y3.im)};
      p[0] = {Add(x0.re, x2.re), Add(x0.im, x2.im)};
      p[2] = {Sub(x0.re, x2.re), Sub(x0.im, x2.im)};
      // i * x3 = (-x3.im, x3.re)
      if constexpr (decltype(inverseTurn)::value) {
        p[1] = {Sub(x1.re, x3.im), Add(x1.im, x3.re)};
        p[3] = {Add(x1.re, x3.im), Sub(x1.im, x3.re)};
      } else {
        p[1] = {Add(x1.re, x3.im), Sub(x1.im, x3.re)};
        p[3] = {Sub(x1.re, x3.im), Add(x1.im, x3.re)};
      }
    }
  };
  if (inverse)
    firstPasses(std::true_type{});
  else
    firstPasses(std::false_type{});

  // Blocks of 8, 16, ... m, pass by pass, each pass run by run of its
  // twiddles (see SplitTwiddles). Where a run has fewer twiddles than the
  // pass has blocks, the twiddle is the outer loop.
  const int32_t* words = passTwiddles.Words();
  for (int half = 4, first = 0; half < m; first += half, half *= 2) {
    const int32_t* w = words + first;
    const int blocks = m / (2 * half);
    passTwiddles.ForEachRun(first, first + half, [&](auto kc, auto ks, int from, int to) {
      constexpr int KC = decltype(kc)::value, KS = decltype(ks)::value;
      const auto butterfly = [](FixedComplex* a, FixedComplex* b, int32_t word) {
        int32_t re, im;
        SplitTwiddles::Rotate<KC, KS>(b->re, b->im, word, re, im);
        const FixedComplex x = *a;
        *b = {Sub(x.re, re), Sub(x.im, im)};
        *a = {Add(x.re, re), Add(x.im, im)};
      };
      from -= first;
      to -= first;
      if (to - from < blocks) {
        for (int j = from; j < to; ++j) {
          const int32_t word = w[j];
          for (int k = j; k < m; k += 2 * half) butterfly(z + k, z + k + half, word);
        }
      } else {
        for (FixedComplex* p = z; p != z + m; p += 2 * half)
          for (int j = from; j < to; ++j) butterfly(p + j, p + j + half, w[j]);
      }
    });
  }
}
