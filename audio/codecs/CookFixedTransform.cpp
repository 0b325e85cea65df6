#include "audio/codecs/CookFixedTransform.h"

#include <cstddef>
#include <cstring>

#include "audio/codecs/CookFixedTables.h"
#include "audio/dsp/FixedSimd.h"
#include "audio/dsp/FixedPoint.h"

using FixedPoint::AddWrap32;
using FixedPoint::FromBits32;
using FixedPoint::NegWrap32;
using FixedPoint::SubWrap32;

namespace {

// The low 32 bits of a 64-bit intermediate, as a 32-bit register keeps them.
inline int32_t Wrap(int64_t v) { return FromBits32(static_cast<uint32_t>(v)); }

int Log2(int v) {
  int r = 0;
  while ((1 << (r + 1)) <= v) ++r;
  return r;
}

}  // namespace

bool CookFixedTransform::Init(int size) {
  if (size != 256 && size != 512 && size != 1024) return false;
  n = size;
  BuildSinCos();

  window.resize(n);
  const int step = 1024 / n;  // pairs per (2j + 1)
  for (int j = 0; j < n; ++j)
    window[j] = j < n / 2 ? Sin((2 * j + 1) * step) : Cos((2 * (n - 1 - j) + 1) * step);
  minusReversedWindow.resize(n);
  for (int j = 0; j < n; ++j) minusReversedWindow[j] = -int32_t{window[n - 1 - j]};

  const int half = n / 2;
  preCos.resize(half);
  preSin.resize(half);
  postCos.resize(half);
  postSin.resize(half);
  for (int j = 0; j < half; ++j) {
    // pi (4j + 1) / 4n and pi j / n, in units of pi/4096.
    CosSin((4 * j + 1) * step, preCos[j], preSin[j]);
    CosSin(4 * j * step, postCos[j], postSin[j]);
  }
  fftTwiddles.clear();
  for (int span = 4; span < half; span *= 2) {
    for (int k = 0; k < span; ++k) {
      int32_t c, s;
      CosSin(4096 / span * k, c, s);  // pi k / span
      if (k == 0) c = 65536, s = 0;
      if (2 * k == span) c = 0, s = 65536;
      fftTwiddles.push_back(c);
      fftTwiddles.push_back(s);
    }
  }
  fftTwiddleQuads.clear();
  for (size_t i = 0; i < fftTwiddles.size(); i += 8)
    for (int part = 0; part < 2; ++part)
      for (int k = 0; k < 4; ++k) {
        fftTwiddleQuads.push_back(fftTwiddles[i + 2 * k + part]);
        fftTwiddleQuads.push_back(fftTwiddles[i + 2 * k + part]);
      }
  const auto pairs = [half](const std::vector<int32_t>& c, const std::vector<int32_t>& s,
                            std::vector<int32_t>& out) {
    out.clear();
    for (int j = 0; j < half; j += 2)
      for (const std::vector<int32_t>* v : {&c, &s})
        for (int i : {j, j, j + 1, j + 1}) out.push_back((*v)[static_cast<size_t>(i)]);
  };
  pairs(preCos, preSin, prePairs);
  pairs(postCos, postSin, postPairs);
  const auto triples = [](const int32_t* c, const int32_t* s, size_t count,
                          std::vector<int32_t>& out) {
    out.clear();
    for (size_t i = 0; i < count; ++i) out.insert(out.end(), {c[i], s[i], -s[i]});
  };
  triples(preCos.data(), preSin.data(), preCos.size(), preTriples);
  triples(postCos.data(), postSin.data(), postCos.size(), postTriples);
  fftTriples.clear();
  for (size_t i = 0; i < fftTwiddles.size(); i += 2)
    fftTriples.insert(fftTriples.end(), {fftTwiddles[i], fftTwiddles[i + 1], -fftTwiddles[i + 1]});

  const int bits = Log2(half);
  bitReverse.resize(half);
  for (int i = 0; i < half; ++i) {
    int r = 0;
    for (int b = 0; b < bits; ++b)
      if (i & (1 << b)) r |= 1 << (bits - 1 - b);
    bitReverse[i] = static_cast<uint16_t>(r);
  }
  work.assign(static_cast<size_t>(n) + 4, 0);  // the four-lane output step reads past the end
  return true;
}

void CookFixedTransform::BuildSinCos() {
  // A rotation by pi/4096 per step on a 32-bit vector (c, s) that starts
  // at (-2^31, 0), with the midpoint rule for accuracy; q(x) is x * pi/4
  // in Q16 split into halves, as a 32 x 16-bit product.
  constexpr int64_t kQuarterPiQ16 = 51472;
  const auto q = [](int32_t x) -> int64_t {
    return ((int64_t{x} & 0xFFFF) * kQuarterPiQ16 >> 16) + (int64_t{x} >> 16) * kQuarterPiQ16;
  };
  sinCos.assign(2 * kTablePairs, 0);
  sinCos[0] = 0;
  sinCos[1] = 65535;
  int32_t c = INT32_MIN;
  int32_t s = 0;
  for (int k = 1; k < kTablePairs; ++k) {
    const int32_t sHalf = Wrap(int64_t{s} + ((q(c) + 1024) >> 11));
    const int32_t cHalf = Wrap(int64_t{c} - ((q(s) + 1024) >> 11));
    c = Wrap(int64_t{c} - ((q(sHalf) + 512) >> 10));
    s = Wrap(int64_t{s} + ((q(cHalf) + 512) >> 10));
    const int64_t sv = -((int64_t{s} + 0x4000) >> 15);
    int64_t cv = -((int64_t{c} + 0x4000) >> 15);
    if (cv >= 65536) cv = 65535;
    sinCos[2 * k] = static_cast<uint16_t>(sv);
    sinCos[2 * k + 1] = static_cast<uint16_t>(cv);
  }
}

void CookFixedTransform::CosSin(int k, int32_t& c, int32_t& s) const {
  if (k <= 1024) {
    c = Cos(k);
    s = Sin(k);
  } else if (k <= 2048) {
    c = Sin(2048 - k);
    s = Cos(2048 - k);
  } else if (k <= 3072) {
    c = -int32_t{Sin(k - 2048)};
    s = Cos(k - 2048);
  } else {
    c = -int32_t{Cos(4096 - k)};
    s = Sin(4096 - k);
  }
}

namespace {

// The rotation of (x, y) by the twiddle w = (c, s, -s): (x c + y s, y c -
// x s), each product rounded.
inline void Rotate(int32_t x, int32_t y, const int32_t* w, int32_t& re, int32_t& im) {
  re = FixedPoint::RoundedSum16(x, w[0], y, w[1]);
  im = FixedPoint::RoundedDifference16(y, w[0], x, w[2]);
}

// One radix-2 butterfly on complex values a and b with the twiddle w:
// t = b * (c - is), b := a - t, a := a + t.
inline void Butterfly(int32_t* a, int32_t* b, const int32_t* w) {
  int32_t tr, ti;
  Rotate(b[0], b[1], w, tr, ti);
  b[0] = SubWrap32(a[0], tr);
  b[1] = SubWrap32(a[1], ti);
  a[0] = AddWrap32(a[0], tr);
  a[1] = AddWrap32(a[1], ti);
}

#ifdef BRISVAL_HAVE_SSE41_PATH
// Two rotations at once: b = (br0, bi0, br1, bi1), twiddles t = 8 values
// (see prePairs); gives (br c + bi s, bi c - br s) per value.
BRISVAL_SSE41 inline __m128i Rotate(__m128i b, const int32_t* t) {
  const __m128i round = _mm_set1_epi64x(0x8000);
  const __m128i bc = FixedSimd::MulPairs(b, FixedSimd::Load(t), round);
  const __m128i bs = FixedSimd::MulPairs(_mm_shuffle_epi32(b, 0xB1), FixedSimd::Load(t + 4), round);
  return _mm_add_epi32(bc, _mm_sign_epi32(bs, _mm_set_epi32(-1, 1, -1, 1)));
}

// The pre-rotation and the first two FFT passes (see InverseMdct).
BRISVAL_SSE41 void PreRotateSse41(const int32_t* x, int32_t* z, int n, const uint16_t* bitReverse,
                                  const int32_t* pairs) {
  const int half = n / 2;
  for (int j = 0; j < half; j += 2) {
    // (x[2j], x[n-1-2j], x[2j+2], x[n-3-2j])
    const __m128i l = FixedSimd::Load(x + 2 * j);
    const __m128i r = FixedSimd::Load(x + n - 4 - 2 * j);
    const __m128i v = _mm_blend_epi16(l, _mm_shuffle_epi32(r, _MM_SHUFFLE(1, 0, 3, 0)), 0xCC);
    const __m128i w = Rotate(v, pairs + 4 * j);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(z + 2 * bitReverse[j]), w);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(z + 2 * bitReverse[j + 1]),
                     _mm_unpackhi_epi64(w, w));
  }
  const __m128i minusI = _mm_set_epi32(-1, 1, 1, 1);
  for (int q = 0; q < half; q += 4) {
    int32_t* p = z + 2 * q;
    const __m128i v01 = FixedSimd::Load(p), v23 = FixedSimd::Load(p + 4);
    const __m128i lo = _mm_unpacklo_epi64(v01, v23), hi = _mm_unpackhi_epi64(v01, v23);
    const __m128i sum = _mm_add_epi32(lo, hi), diff = _mm_sub_epi32(lo, hi);  // (a0, a2), (a1, a3)
    const __m128i a01 = _mm_unpacklo_epi64(sum, diff), a23 = _mm_unpackhi_epi64(sum, diff);
    // (a2, a3 * -i) with a3 * -i = (a3i, -a3r)
    const __m128i b = _mm_sign_epi32(_mm_shuffle_epi32(a23, _MM_SHUFFLE(2, 3, 1, 0)), minusI);
    FixedSimd::Store(p, _mm_add_epi32(a01, b));
    FixedSimd::Store(p + 4, _mm_sub_epi32(a01, b));
  }
}

// With z holding u as pairs (u[2l], u[n-1-2l]) (u[m] is z[m] for even m,
// z[n - m] for odd m): four values of u from an even m upwards, and from an
// odd m downwards.
BRISVAL_SSE41 inline __m128i UpFrom(const int32_t* z, int n, int m) {
  const __m128i e = FixedSimd::Load(z + m);
  const __m128i o = FixedSimd::Load(z + n - m - 4);
  return _mm_blend_epi16(e, _mm_shuffle_epi32(o, _MM_SHUFFLE(1, 0, 3, 0)), 0xCC);
}
BRISVAL_SSE41 inline __m128i DownFrom(const int32_t* z, int n, int m) {
  const __m128i o = FixedSimd::Load(z + n - m);
  const __m128i e = FixedSimd::Load(z + m - 3);
  return _mm_blend_epi16(o, _mm_shuffle_epi32(e, _MM_SHUFFLE(0, 0, 2, 0)), 0xCC);
}

// The post-rotation into z as pairs (u[2l], u[n-1-2l]), then y from them.
BRISVAL_SSE41 void PostRotateSse41(int32_t* z, int32_t* y, int n, const int32_t* pairs) {
  const int half = n / 2;
  const __m128i negateFirst = _mm_set_epi32(1, -1, 1, -1);
  for (int l = 0; l < half; l += 2)
    FixedSimd::Store(
        z + 2 * l, _mm_sign_epi32(Rotate(FixedSimd::Load(z + 2 * l), pairs + 4 * l), negateFirst));
  const __m128i minus = _mm_set1_epi32(-1);
  for (int t = 0; t < half; t += 4) FixedSimd::Store(y + t, UpFrom(z, n, t + half));
  for (int t = half; t < n + half; t += 4)
    FixedSimd::Store(y + t, _mm_sign_epi32(DownFrom(z, n, n + half - 1 - t), minus));
  for (int t = n + half; t < 2 * n; t += 4)
    FixedSimd::Store(y + t, _mm_sign_epi32(UpFrom(z, n, t - n - half), minus));
}

// out[j] := out[j] w[j] - prev[j] w[n-1-j], each product rounded (Q16).
BRISVAL_SSE41 void WindowSse41(int32_t* out, const int32_t* prev, const uint16_t* window, int n) {
  const __m128i round = _mm_set1_epi64x(0x8000);
  for (int j = 0; j < n; j += 4) {
    const __m128i w =
        _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(window + j)));
    const __m128i r = _mm_shuffle_epi32(
        _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(window + n - 4 - j))),
        _MM_SHUFFLE(0, 1, 2, 3));
    FixedSimd::Store(out + j, _mm_sub_epi32(FixedSimd::Mul(FixedSimd::Load(out + j), w, round),
                                            FixedSimd::Mul(FixedSimd::Load(prev + j), r, round)));
  }
}

#endif

// The window step on the four-lane path where there is one; false if not.
bool WindowFourLanes(int32_t* out, const int32_t* prev, const uint16_t* window, int n) {
#ifdef BRISVAL_HAVE_SSE41_PATH
  if (FixedSimd::Available()) {
    WindowSse41(out, prev, window, n);
    return true;
  }
#endif
  (void)out, (void)prev, (void)window, (void)n;
  return false;
}

}  // namespace

void CookFixedTransform::InverseMdct(const int32_t* x, int32_t* y) {
  // The transform's middle is a DCT-IV of x, computed as an n/2-point
  // complex FFT between two rotations; the 2n outputs follow from its
  // symmetries.
  const int half = n / 2;
  int32_t* z = work.data();
#ifdef BRISVAL_HAVE_SSE41_PATH
  if (FixedSimd::Available()) {
    PreRotateSse41(x, z, n, bitReverse.data(), prePairs.data());
    if (FixedSimd::Available8())
      // The passes after the first two, as FftPassesScalar (twiddles
      // (c, s): t = (b.re c + b.im s, b.im c - b.re s), products rounded).
      FixedSimd::RadixTwoPasses8<0x8000, 1, -1>(z, half, Log2(half) - 2, fftTwiddleQuads.data());
    else
      FftPassesScalar(z, half);
    PostRotateSse41(z, y, n, postPairs.data());
    return;
  }
#endif
  // (Locals: the stores could otherwise be taken to change the members.)
  const int size = n;
  // The pre-rotation, written in bit-reversed order four values at a time,
  // with the FFT's first two radix-2 passes (twiddles 1 and -i, no
  // multiplication) done on them at once.
  const int32_t* pre = preTriples.data();
  const uint16_t* reverse = bitReverse.data();
  const auto rotated = [reverse, x, pre, size](int r, int32_t& re, int32_t& im) {
    const int j = reverse[r];
    Rotate(x[2 * j], x[size - 1 - 2 * j], pre + 3 * j, re, im);
  };
  for (int q = 0; q < half; q += 4) {
    int32_t p0r, p0i, p1r, p1i, p2r, p2i, p3r, p3i;
    rotated(q, p0r, p0i);
    rotated(q + 1, p1r, p1i);
    rotated(q + 2, p2r, p2i);
    rotated(q + 3, p3r, p3i);
    const int32_t a0r = AddWrap32(p0r, p1r), a0i = AddWrap32(p0i, p1i);
    const int32_t a1r = SubWrap32(p0r, p1r), a1i = SubWrap32(p0i, p1i);
    const int32_t a2r = AddWrap32(p2r, p3r), a2i = AddWrap32(p2i, p3i);
    const int32_t a3r = SubWrap32(p2r, p3r), a3i = SubWrap32(p2i, p3i);
    int32_t* p = z + 2 * q;
    p[0] = AddWrap32(a0r, a2r);
    p[1] = AddWrap32(a0i, a2i);
    p[4] = SubWrap32(a0r, a2r);
    p[5] = SubWrap32(a0i, a2i);
    // a3 * -i = (a3i, -a3r)
    p[2] = AddWrap32(a1r, a3i);
    p[3] = SubWrap32(a1i, a3r);
    p[6] = SubWrap32(a1r, a3i);
    p[7] = AddWrap32(a1i, a3r);
  }
  FftPassesScalar(z, half);
  // The post-rotation gives the DCT-IV u, each value written straight to
  // its two places in y: u[m] for m >= n/2 to y[m - n/2] and, negated, to
  // y[3n/2 - 1 - m]; u[m] for m < n/2, negated, to y[3n/2 - 1 - m] and
  // y[m + 3n/2]. u[2l] is minus the rotation's real part (the format's
  // output polarity, see the header), u[n - 1 - 2l] its imaginary part;
  // 2l < n/2 and n - 1 - 2l >= n/2 exactly for l < n/4.
  const int32_t* post = postTriples.data();
  const int quarter = size / 4;
  for (int l = 0; l < quarter; ++l) {
    int32_t re, im;
    Rotate(z[2 * l], z[2 * l + 1], post + 3 * l, re, im);
    y[3 * size / 2 - 1 - 2 * l] = re;
    y[2 * l + 3 * size / 2] = re;
    y[size / 2 - 1 - 2 * l] = im;
    y[size / 2 + 2 * l] = NegWrap32(im);
  }
  for (int l = quarter; l < half; ++l) {
    int32_t re, im;
    Rotate(z[2 * l], z[2 * l + 1], post + 3 * l, re, im);
    y[2 * l - size / 2] = NegWrap32(re);
    y[3 * size / 2 - 1 - 2 * l] = re;
    const int32_t negated = NegWrap32(im);
    y[size / 2 + 2 * l] = negated;
    y[5 * size / 2 - 1 - 2 * l] = negated;
  }
}

void CookFixedTransform::FftPassesScalar(int32_t* z, int half) const {
  // The remaining radix-2 passes (decimation in time, no scaling), two at a
  // time where they can be: the four values a butterfly pair of one pass
  // and the next touch stay in registers. The arithmetic is the same as one
  // pass after the other.
  int passes = Log2(half) - 2;
  const int32_t* twiddles = fftTriples.data();
  int span = 4;
  if (passes % 2 != 0) {
    for (int start = 0; start < half; start += 2 * span)
      for (int k = 0; k < span; ++k)
        Butterfly(z + 2 * (start + k), z + 2 * (start + k + span), twiddles + 3 * k);
    twiddles += 3 * span;
    span *= 2;
    --passes;
  }
  for (; passes > 0; passes -= 2) {
    const int32_t* next = twiddles + 3 * span;  // the second pass's, span 2 * span
    // One step between the four values, so that one pointer and one
    // offset reach them all.
    const int s = 2 * span;
    const int t = 3 * span;  // between the second pass's two twiddles
    for (int start = 0; start < half; start += 4 * span) {
      int32_t* p = z + 2 * start;
      const int32_t* first = twiddles;
      const int32_t* second = next;
      for (const int32_t* const end = p + s; p != end; p += 2, first += 3, second += 3) {
        // In locals, loaded where they are first needed: the stores through
        // p could otherwise be taken to change the twiddles.
        int32_t a[2] = {p[0], p[1]}, b[2] = {p[s], p[s + 1]};
        Butterfly(a, b, first);
        int32_t e[2] = {p[2 * s], p[2 * s + 1]}, f[2] = {p[3 * s], p[3 * s + 1]};
        Butterfly(e, f, first);
        Butterfly(a, e, second);
        p[0] = a[0];
        p[1] = a[1];
        p[2 * s] = e[0];
        p[2 * s + 1] = e[1];
        Butterfly(b, f, second + t);
        p[s] = b[0];
        p[s + 1] = b[1];
        p[3 * s] = f[0];
        p[3 * s + 1] = f[1];
      }
    }
    twiddles = next + 6 * span;
    span *= 4;
  }
}

void CookFixedTransform::Synthesize(const int32_t* coefficients, int32_t* y, int32_t* prev,
                                    const int* gainsNow, int windowGain) {
  InverseMdct(coefficients, y);
  const int size = n;  // (a local: the stores could otherwise be taken to change it)
  int32_t* out = y + size;
  const int32_t* minusReversed = minusReversedWindow.data();
  const uint16_t* w = window.data();
  // S(v, w, 0) is the rounded Q16 product itself: the common case.
  if (windowGain == 0) {
    // One 32 x 32 -> 64-bit product each (the same value as the split
    // 16-bit form): cheaper on both the host and the ARM target.
    if (!WindowFourLanes(out, prev, w, size)) {
      for (int j = 0; j < size; ++j)
        out[j] = FixedPoint::RoundedDifference16(out[j], w[j], prev[j], minusReversed[j]);
    }
  } else {
    // Minus the rounded product of prev and the reversed window: the
    // negated product rounded with 0x7FFF (see RoundedDifference16).
    for (int j = 0; j < size; ++j)
      out[j] = AddWrap32(
          ScaleByExponent(out[j], w[j], windowGain),
          Wrap((int64_t{prev[j]} * minusReversed[j] + 0x7FFF) >> 16));
  }

  // Gain compensation: the exponent moves from one segment boundary's
  // gain to the next in steps of 1/128 (fraction table) per sample.
  const int segment = size / 8;
  const int stepShift = 7 - Log2(segment);
  for (int i = 0; i < 8; ++i) {
    const int g0 = gainsNow[i];
    const int g1 = gainsNow[i + 1];
    if (g0 == 0 && g1 == 0) continue;
    int32_t* v = out + i * segment;
    if (g0 == g1) {
      if (g0 > 0) {
        for (int j = 0; j < segment; ++j) v[j] = FixedPoint::ShiftLeftWrap32(v[j], g0);
      } else {
        // (v + 2^(k-1)) >> k as v >> k plus bit k-1: no overflow in 32 bits.
        const int k = -g0;
        for (int j = 0; j < segment; ++j) v[j] = (v[j] >> k) + ((v[j] >> (k - 1)) & 1);
      }
      continue;
    }
    int e = g0;
    int f = 0;
    const int d = (g1 - g0) * (1 << stepShift);
    for (int j = 0; j < segment; ++j) {
      v[j] = ScaleByExponent(v[j], CookFixedTables::gain_fraction_q15[f], e + 1);
      f += d;
      e += f >> 7;
      f &= 127;
    }
  }
  std::memcpy(prev, y, sizeof(int32_t) * static_cast<size_t>(n));
}
