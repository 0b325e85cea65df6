#include "audio/codecs/FixedMdct.h"

#include "audio/codecs/FixedTrig.h"

namespace {

inline int32_t Add(int32_t a, int32_t b) { return FixedPoint::AddWrap32(a, b); }
inline int32_t Sub(int32_t a, int32_t b) {
  return FixedPoint::FromBits32(FixedPoint::Bits32(a) - FixedPoint::Bits32(b));
}
inline int32_t Neg(int32_t a) { return Sub(0, a); }

}  // namespace

bool FixedMdct::Init(int bits, bool inverse) {
  End();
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
  fft.End();
}

void FixedMdct::ImdctCalc(int32_t* output, const int32_t* input) {
  const int half = n / 2;
  const int quarter = n / 4;
  const int eighth = n / 8;
  const uint16_t* rev = fft.RevTab();
  FixedComplex* z = scratch.data();
  using M = FixedFft;

  // Pre-rotation into bit-reversed order.
  for (int k = 0; k < quarter; ++k) {
    const int32_t x1 = input[2 * k];
    const int32_t x2 = input[half - 1 - 2 * k];
    const int32_t c = tcos[static_cast<size_t>(k)];
    const int32_t s = tsin[static_cast<size_t>(k)];
    z[rev[k]] = {Sub(M::Mulq(x2, c), M::Mulq(x1, s)), Add(M::Mulq(x2, s), M::Mulq(x1, c))};
  }

  fft.Calc(z);

  // Post-rotation.
  for (int k = 0; k < quarter; ++k) {
    const int32_t re = z[k].re;
    const int32_t im = z[k].im;
    const int32_t c = tcos[static_cast<size_t>(k)];
    const int32_t s = tsin[static_cast<size_t>(k)];
    z[k] = {Sub(M::Mulq(re, c), M::Mulq(im, s)), Add(M::Mulq(re, s), M::Mulq(im, c))};
  }

  // The symmetric output: the first half from the middle of z, mirrored.
  for (int k = 0; k < eighth; ++k) {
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
