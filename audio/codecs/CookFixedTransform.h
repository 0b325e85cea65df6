#pragma once
// CookFixedTransform: the cook decoder's integer inverse modulated lapped
// transform for n = 256, 512 or 1024 coefficients per channel: the inverse
// MDCT (2n outputs), the sine window with overlap, the time-domain gain
// compensation and the conversion to 16-bit PCM.
//
// Number formats: coefficients and samples are int32 scaled by 2^11 against
// 16-bit PCM; twiddles and window values are Q16 fractions taken from a
// table of sine/cosine pairs of k*pi/4096 (k = 0..1024) that Init builds by
// an integer rotation recurrence, so nothing here uses floating point.
// Sums wrap in 32 bits: damaged streams give wrong samples, never undefined
// behaviour.
//
// Threading: Init once, then used by one decoder on one thread.

#include <cstdint>
#include <vector>

#include "audio/dsp/FixedPoint.h"

class CookFixedTransform {
 public:
  static constexpr int kTablePairs = 1025;
  static constexpr int kMaxCoefficients = 1024;

  // n: 256, 512 or 1024. False for any other size.
  [[nodiscard]] bool Init(int n);
  int Size() const { return n; }

  // Pair k of the table: (65536 sin, 65536 cos) of k*pi/4096, unsigned Q16.
  uint16_t Sin(int k) const { return sinCos[2 * k]; }
  uint16_t Cos(int k) const { return sinCos[2 * k + 1]; }
  // Window value j (0..n-1): 65536 sin((j + 1/2) pi / 2n).
  uint16_t Window(int j) const { return window[j]; }

  // y[t] = -sum_k x[k] cos(pi/n (t + 1/2 + n/2)(k + 1/2)), t = 0..2n-1,
  // unnormalised, in x's scale. x is left unchanged. The minus sign is the
  // format's: with it the PCM has the polarity of the reference decoders
  // (without it every sample comes out inverted).
  void InverseMdct(const int32_t* x, int32_t* y);

  // One channel's frame: inverse MDCT of coefficients into y (2n values),
  // window and overlap with prev (the last frame's y[0..n-1]) and the
  // time-domain gains, then prev := y[0..n-1]. The channel's samples are
  // y[n .. 2n-1] afterwards. gainsNow: the 9 gain exponents applied across
  // this output (the previous frame's), windowGain: the exponent of this
  // frame's first segment.
  void Synthesize(const int32_t* coefficients, int32_t* y, int32_t* prev, const int* gainsNow,
                  int windowGain);

  // (v + 1024) >> 11 saturated to 16 bits.
  static int16_t ToPcm(int32_t v) {
    // v >> 11 plus bit 10 of v is the rounded shift without the sum's
    // overflow: no 64-bit arithmetic on the target.
    return static_cast<int16_t>(FixedPoint::SaturateTo16((v >> 11) + ((v >> 10) & 1)));
  }

  // x * 2^e * (t / 32768) with t a Q16 fraction, rounded: the gain
  // compensation's sample step (exposed for tests). a: -15..15.
  // Inline: the gain ramps call it for every sample.
  static int32_t ScaleByExponent(int32_t v, uint32_t t, int a) {
    // One rounding shift of the whole product v t by 16 - a: for a < 0 the
    // same as rounding v t / 2^16 truncated (a floor of a floor is one
    // floor), and the word it leaves needs only the product's two halves.
    const int s = 16 - a;
    const uint64_t p = static_cast<uint64_t>(int64_t{v} * t + (int64_t{1} << (s - 1)));
    return FixedPoint::FromBits32(static_cast<uint32_t>(p) >> s |
                                  static_cast<uint32_t>(p >> 32) << (32 - s));
  }

 private:
  void BuildSinCos();
  // The FFT's passes after the first two, in place on z (half complex values).
  void FftPassesScalar(int32_t* z, int half) const;
  // (cos, sin) of k*pi/4096 for k = 0..4096 (0..pi), signed Q16, read
  // from the table of 0..pi/4 by symmetry.
  void CosSin(int k, int32_t& c, int32_t& s) const;

  int n = 0;
  std::vector<uint16_t> sinCos;              // kTablePairs pairs (sin, cos)
  std::vector<uint16_t> window;              // n values
  std::vector<int32_t> minusReversedWindow;  // -window[n - 1 - j], for the scalar path
  std::vector<int32_t> preCos, preSin;       // n/2 twiddles of the pre-rotation
  // The FFT's twiddles pass by pass, (cos, sin) pairs in the order the
  // butterflies use them: for each pass of span h (4, 8, .. n/4) h pairs,
  // the ones at angle 0 and pi/2 exact (65,536): the rounded product by
  // them is the value itself, so those butterflies need no special case.
  std::vector<int32_t> fftTwiddles;
  // The same for the eight-lane path, four butterflies at a time: (c_k,
  // c_k, .. c_k+3, c_k+3, s_k, s_k, .. s_k+3, s_k+3) per k divisible by 4.
  std::vector<int32_t> fftTwiddleQuads;
  // The pre- and post-rotations' twiddles for the four-lane path, two at a
  // time: (c_j, c_j, c_j+1, c_j+1, s_j, s_j, s_j+1, s_j+1) per even j.
  std::vector<int32_t> prePairs, postPairs;
  std::vector<int32_t> postCos, postSin;  // n/2 twiddles of the post-rotation
  // The scalar path's twiddles as triples (c, s, -s): the negated sine
  // gives minus a rounded product (FixedPoint::RoundedDifference16).
  // fftTriples: as fftTwiddles.
  std::vector<int32_t> preTriples, postTriples, fftTriples;
  std::vector<uint16_t> bitReverse;  // n/2 entries
  std::vector<int32_t> work;         // n/2 complex values (re, im), 4 spare
};
