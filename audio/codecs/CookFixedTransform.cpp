#include "audio/codecs/CookFixedTransform.h"

#include <cstddef>
#include <cstring>

#include "audio/codecs/CookFixedTables.h"
#include "audio/dsp/FixedPoint.h"

using FixedPoint::AddWrap32;
using FixedPoint::FromBits32;
using FixedPoint::MulU16Round;
using FixedPoint::NegWrap32;
using FixedPoint::SubWrap32;

namespace {

// x * c / 65536 rounded, c a signed Q16 twiddle (|c| <= 65535).
inline int32_t MulQ16(int32_t x, int32_t c) {
  return static_cast<int32_t>((int64_t{x} * c + 0x8000) >> 16);
}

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
  fftCos.resize(half / 2);
  fftSin.resize(half / 2);
  for (int m = 0; m < half / 2; ++m)
    CosSin(8192 / half * m, fftCos[m], fftSin[m]);  // 2 pi m / half

  const int bits = Log2(half);
  bitReverse.resize(half);
  for (int i = 0; i < half; ++i) {
    int r = 0;
    for (int b = 0; b < bits; ++b)
      if (i & (1 << b)) r |= 1 << (bits - 1 - b);
    bitReverse[i] = static_cast<uint16_t>(r);
  }
  work.assign(static_cast<size_t>(n), 0);
  dct.assign(static_cast<size_t>(n), 0);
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

void CookFixedTransform::InverseMdct(const int32_t* x, int32_t* y) {
  // The transform's middle is a DCT-IV of x, computed as an n/2-point
  // complex FFT between two rotations; the 2n outputs follow from its
  // symmetries.
  const int half = n / 2;
  int32_t* z = work.data();
  for (int j = 0; j < half; ++j) {
    const int32_t a = x[2 * j];
    const int32_t b = x[n - 1 - 2 * j];
    const int32_t c = preCos[j];
    const int32_t s = preSin[j];
    const int r = bitReverse[j];
    z[2 * r] = AddWrap32(MulQ16(a, c), MulQ16(b, s));
    z[2 * r + 1] = SubWrap32(MulQ16(b, c), MulQ16(a, s));
  }
  // Radix-2 decimation in time on the bit-reversed input, no scaling. The
  // first two passes need no multiplication (twiddles 1 and -i) and run as
  // one radix-4 pass; later passes skip the multiplications where the
  // twiddle is 1 or -i.
  for (int q = 0; q < half; q += 4) {
    int32_t* p = z + 2 * q;
    const int32_t a0r = AddWrap32(p[0], p[2]), a0i = AddWrap32(p[1], p[3]);
    const int32_t a1r = SubWrap32(p[0], p[2]), a1i = SubWrap32(p[1], p[3]);
    const int32_t a2r = AddWrap32(p[4], p[6]), a2i = AddWrap32(p[5], p[7]);
    const int32_t a3r = SubWrap32(p[4], p[6]), a3i = SubWrap32(p[5], p[7]);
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
  for (int size = 8; size <= half; size *= 2) {
    const int span = size / 2;
    const int stride = half / size;
    for (int start = 0; start < half; start += size) {
      int32_t* pa = z + 2 * start;
      int32_t* pb = pa + 2 * span;
      // k = 0: twiddle 1.
      {
        const int32_t tr = pb[0], ti = pb[1];
        pb[0] = SubWrap32(pa[0], tr);
        pb[1] = SubWrap32(pa[1], ti);
        pa[0] = AddWrap32(pa[0], tr);
        pa[1] = AddWrap32(pa[1], ti);
      }
      // k = span / 2: twiddle -i.
      {
        int32_t* qa = pa + span;
        int32_t* qb = pb + span;
        const int32_t tr = qb[1], ti = NegWrap32(qb[0]);
        qb[0] = SubWrap32(qa[0], tr);
        qb[1] = SubWrap32(qa[1], ti);
        qa[0] = AddWrap32(qa[0], tr);
        qa[1] = AddWrap32(qa[1], ti);
      }
      for (int k = 1; k < span; ++k) {
        if (2 * k == span) continue;
        const int32_t c = fftCos[k * stride];
        const int32_t s = fftSin[k * stride];
        int32_t* xa = pa + 2 * k;
        int32_t* xb = pb + 2 * k;
        const int32_t tr = AddWrap32(MulQ16(xb[0], c), MulQ16(xb[1], s));
        const int32_t ti = SubWrap32(MulQ16(xb[1], c), MulQ16(xb[0], s));
        xb[0] = SubWrap32(xa[0], tr);
        xb[1] = SubWrap32(xa[1], ti);
        xa[0] = AddWrap32(xa[0], tr);
        xa[1] = AddWrap32(xa[1], ti);
      }
    }
  }
  int32_t* u = dct.data();
  for (int l = 0; l < half; ++l) {
    const int32_t vr = z[2 * l];
    const int32_t vi = z[2 * l + 1];
    const int32_t c = postCos[l];
    const int32_t s = postSin[l];
    // Negated: see the header (the format's output polarity).
    u[2 * l] = NegWrap32(AddWrap32(MulQ16(vr, c), MulQ16(vi, s)));
    u[n - 1 - 2 * l] = SubWrap32(MulQ16(vi, c), MulQ16(vr, s));
  }
  const int quarter = n / 2;
  for (int t = 0; t < quarter; ++t) y[t] = u[t + quarter];
  for (int t = quarter; t < n + quarter; ++t) y[t] = NegWrap32(u[n + quarter - 1 - t]);
  for (int t = n + quarter; t < 2 * n; ++t) y[t] = NegWrap32(u[t - n - quarter]);
}

int32_t CookFixedTransform::ScaleByExponent(int32_t v, uint32_t t, int a) {
  const int64_t high = int64_t{v >> 16} * t;
  const int64_t low = int64_t{FixedPoint::Bits32(v) & 0xFFFFu} * t;
  if (a >= 0)
    return Wrap(((low + (int64_t{1} << (15 - a))) >> (16 - a)) + high * (int64_t{1} << a));
  return Wrap((high + (low >> 16) + (int64_t{1} << (-a - 1))) >> -a);
}

void CookFixedTransform::Synthesize(const int32_t* coefficients, int32_t* y, int32_t* prev,
                                    const int* gainsNow, int windowGain) {
  InverseMdct(coefficients, y);
  int32_t* out = y + n;
  // S(v, w, 0) is the rounded Q16 product itself: the common case.
  if (windowGain == 0) {
    // One 32 x 32 -> 64-bit product each (the same value as the split
    // 16-bit form): cheaper on both the host and the ARM target.
    for (int j = 0; j < n; ++j)
      out[j] = Wrap(((int64_t{out[j]} * window[j] + 0x8000) >> 16) -
                    ((int64_t{prev[j]} * window[n - 1 - j] + 0x8000) >> 16));
  } else {
    for (int j = 0; j < n; ++j)
      out[j] = SubWrap32(ScaleByExponent(out[j], window[j], windowGain),
                         MulU16Round(prev[j], window[n - 1 - j]));
  }

  // Gain compensation: the exponent moves from one segment boundary's
  // gain to the next in steps of 1/128 (fraction table) per sample.
  const int segment = n / 8;
  const int stepShift = 7 - Log2(segment);
  for (int i = 0; i < 8; ++i) {
    const int g0 = gainsNow[i];
    const int g1 = gainsNow[i + 1];
    if (g0 == 0 && g1 == 0) continue;
    int32_t* v = out + i * segment;
    if (g0 == g1) {
      for (int j = 0; j < segment; ++j)
        v[j] = g0 >= 0 ? FixedPoint::ShiftLeftWrap32(v[j], g0)
                       : Wrap((int64_t{v[j]} + (int64_t{1} << (-g0 - 1))) >> -g0);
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
