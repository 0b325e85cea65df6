// FixedFft and FixedMdct against a double-precision reference at every size
// the WMA decoder uses (MDCT of 2^7 .. 2^12 outputs).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "audio/codecs/FixedMdct.h"
#include "audio/dsp/FixedSimd.h"

namespace {

struct Error {
  double maxAbs = 0;
  double rms = 0;  // of the exact output
};

Error CompareImdct(int nbits, const std::vector<int32_t>& in) {
  FixedMdct mdct;
  EXPECT_TRUE(mdct.Init(nbits, true));
  const int n = 1 << nbits;
  std::vector<int32_t> out(static_cast<size_t>(n));
  mdct.ImdctCalc(out.data(), in.data());
  Error e;
  double sum = 0;
  for (int t = 0; t < n; ++t) {
    double exact = 0;
    for (int i = 0; i < n / 2; ++i)
      exact -=
          in[static_cast<size_t>(i)] * std::cos(2 * M_PI / n * (t + 0.5 + n / 4.0) * (i + 0.5));
    e.maxAbs = std::max(e.maxAbs, std::fabs(exact - out[static_cast<size_t>(t)]));
    sum += exact * exact;
  }
  e.rms = std::sqrt(sum / n);
  return e;
}

}  // namespace

TEST(FixedFftTest, BitReversalAndTwiddlesForSmallSizes) {
  FixedFft fft;
  ASSERT_TRUE(fft.Init(3, true));
  const std::vector<uint16_t> rev(fft.RevTab(), fft.RevTab() + 8);
  EXPECT_EQ(rev, (std::vector<uint16_t>{0, 4, 2, 6, 1, 5, 3, 7}));
  EXPECT_EQ(fft.ExpTab()[0].re, 65536);
  EXPECT_EQ(fft.ExpTab()[0].im, 0);
  // A quarter turn: the angle is formed in 16.16, a little short of pi/2.
  EXPECT_EQ(fft.ExpTab()[2].re, 1);
  EXPECT_EQ(fft.ExpTab()[2].im, 65536);
}

TEST(FixedFftTest, MatchesTheExactInverseTransform) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> value(-100000, 100000);
  for (int nbits = 2; nbits <= 10; ++nbits) {
    FixedFft fft;
    ASSERT_TRUE(fft.Init(nbits, true));
    const int m = 1 << nbits;
    std::vector<FixedComplex> in(static_cast<size_t>(m)), z(static_cast<size_t>(m));
    for (auto& c : in) c = {value(rng), value(rng)};
    for (int j = 0; j < m; ++j) z[fft.RevTab()[j]] = in[static_cast<size_t>(j)];
    fft.Calc(z.data());
    double worst = 0;
    for (int k = 0; k < m; ++k) {
      double re = 0, im = 0;
      for (int j = 0; j < m; ++j) {
        const double a = 2 * M_PI * j * k / m;  // inverse: e^{+i a}
        re += in[static_cast<size_t>(j)].re * std::cos(a) -
              in[static_cast<size_t>(j)].im * std::sin(a);
        im += in[static_cast<size_t>(j)].re * std::sin(a) +
              in[static_cast<size_t>(j)].im * std::cos(a);
      }
      worst = std::max({worst, std::fabs(re - z[static_cast<size_t>(k)].re),
                        std::fabs(im - z[static_cast<size_t>(k)].im)});
    }
    // Each pass adds at most about one unit of rounding per value.
    EXPECT_LT(worst, 2.0 * m) << "size " << m;
  }
}

TEST(FixedMdctTest, TablesOfSize256) {
  FixedMdct mdct;
  ASSERT_TRUE(mdct.Init(8, true));
  EXPECT_EQ(mdct.TCos()[0], -65536);
  EXPECT_EQ(mdct.TCos()[1], -65511);
  EXPECT_EQ(mdct.TCos()[2], -65447);
  EXPECT_EQ(mdct.TSin()[0], -201);
  EXPECT_EQ(mdct.TSin()[1], -1809);
  EXPECT_EQ(mdct.TSin()[2], -3416);
}

// Random coefficients in +-200,000: the error stays within 3e-4 of the
// output's RMS level at every size (the 256-point case within about 150 of
// an RMS of about 930,000). The angles of the tables are formed in 16.16
// fixed point, which is most of that error.
TEST(FixedMdctTest, MatchesTheExactTransformAtEverySize) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int32_t> value(-200000, 200000);
  for (int nbits = 7; nbits <= 12; ++nbits) {
    std::vector<int32_t> in(static_cast<size_t>(1 << (nbits - 1)));
    for (auto& v : in) v = value(rng);
    const Error e = CompareImdct(nbits, in);
    EXPECT_LT(e.maxAbs, 3e-4 * e.rms) << "size " << (1 << nbits) << " rms " << e.rms;
    if (nbits == 8) {
      EXPECT_LT(e.maxAbs, 150.0);
    }
  }
}

TEST(FixedMdctTest, SingleCoefficientGivesItsCosineAndZeroGivesZero) {
  const int nbits = 8, n = 256;
  std::vector<int32_t> in(n / 2, 0);
  FixedMdct mdct;
  ASSERT_TRUE(mdct.Init(nbits, true));
  std::vector<int32_t> out(n, 1);
  mdct.ImdctCalc(out.data(), in.data());
  for (int32_t v : out) ASSERT_EQ(v, 0);
  in[5] = 1 << 20;
  const Error e = CompareImdct(nbits, in);
  EXPECT_LT(e.maxAbs, 128.0);  // of an amplitude of 2^20
}

#ifdef BRISVAL_HAVE_SSE41_PATH
// The host's vector path gives the bits of the scalar code the appliance
// runs, also where the sums wrap (values of damaged streams), at every size
// and in both directions of the transform.
TEST(FixedMdctTest, VectorPathGivesTheScalarBits) {
  std::mt19937 rng(13);
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int32_t> small(-300000, 300000);
  const auto both = [](const auto& run) {
    const auto lanes = run();
    FixedSimd::Enabled() = false;
    const auto scalar = run();
    FixedSimd::Enabled() = true;
    return lanes == scalar;
  };
  for (int nbits = 4; nbits <= 13; ++nbits) {
    for (auto* dist : {&any, &small}) {
      std::vector<int32_t> in(static_cast<size_t>(1 << (nbits - 1)));
      for (auto& v : in) v = (*dist)(rng);
      FixedMdct mdct;
      ASSERT_TRUE(mdct.Init(nbits, true));
      EXPECT_TRUE(both([&] {
        std::vector<int32_t> out(static_cast<size_t>(1) << nbits);
        mdct.ImdctCalc(out.data(), in.data());
        return out;
      })) << "MDCT size " << (1 << nbits);
      for (bool inverse : {true, false}) {
        FixedFft fft;
        ASSERT_TRUE(fft.Init(nbits - 1, inverse));
        EXPECT_TRUE(both([&] {
          std::vector<FixedComplex> z(in.size());  // the FFT's size
          for (size_t i = 0; i < z.size(); ++i) z[i] = {in[i], in[z.size() - 1 - i]};
          fft.Calc(z.data());
          std::vector<int32_t> out;
          for (const FixedComplex& c : z) out.insert(out.end(), {c.re, c.im});
          return out;
        })) << "FFT size " << (1 << (nbits - 1)) << (inverse ? " inverse" : " forward");
      }
    }
  }
}
#endif
