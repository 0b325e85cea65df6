#include "audio/codecs/CookFixedTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

TEST(CookFixedTransformTest, SineCosineTableValues) {
  CookFixedTransform t;
  ASSERT_TRUE(t.Init(1024));
  struct Pair {
    int k;
    int sin;
    int cos;
  };
  for (const Pair& p : {Pair{0, 0, 65535}, Pair{256, 12785, 64277}, Pair{512, 25080, 60547},
                        Pair{1024, 46341, 46341}}) {
    EXPECT_EQ(t.Sin(p.k), p.sin) << p.k;
    EXPECT_EQ(t.Cos(p.k), p.cos) << p.k;
  }
  // Every pair within one unit of the exact value.
  for (int k = 0; k < CookFixedTransform::kTablePairs; ++k) {
    const double a = k * M_PI / 4096;
    EXPECT_NEAR(t.Sin(k), std::min(65535.0, 65536 * std::sin(a)), 1.0) << k;
    EXPECT_NEAR(t.Cos(k), std::min(65535.0, 65536 * std::cos(a)), 1.0) << k;
  }
}

TEST(CookFixedTransformTest, OnlyTheFormatsSizes) {
  CookFixedTransform t;
  EXPECT_FALSE(t.Init(128));
  EXPECT_FALSE(t.Init(2048));
  EXPECT_FALSE(t.Init(0));
}

TEST(CookFixedTransformTest, InverseMdctMatchesTheExactTransform) {
  std::mt19937 rng(7);
  for (int n : {256, 512, 1024}) {
    CookFixedTransform t;
    ASSERT_TRUE(t.Init(n));
    for (int trial = 0; trial < 3; ++trial) {
      // Coefficients as decoded streams give them: Q11 values of a
      // few hundred thousand, and a sparse spectrum on the last trial.
      std::vector<int32_t> x(static_cast<size_t>(n));
      std::uniform_int_distribution<int32_t> d(-400000, 400000);
      for (int k = 0; k < n; ++k)
        x[static_cast<size_t>(k)] = trial == 2 && k % 37 != 3 ? 0 : d(rng);
      std::vector<int32_t> y(static_cast<size_t>(2 * n));
      t.InverseMdct(x.data(), y.data());
      double err = 0, energy = 0;
      for (int s = 0; s < 2 * n; ++s) {
        double ref = 0;  // the transform carries the format's minus sign
        for (int k = 0; k < n; ++k)
          ref -= x[static_cast<size_t>(k)] * std::cos(M_PI / n * (s + 0.5 + n / 2.0) * (k + 0.5));
        err += (ref - y[static_cast<size_t>(s)]) * (ref - y[static_cast<size_t>(s)]);
        energy += ref * ref;
      }
      EXPECT_LT(std::sqrt(err / energy), 1e-4) << "n " << n << " trial " << trial;
    }
  }
}

TEST(CookFixedTransformTest, PcmSaturationBoundaries) {
  EXPECT_EQ(CookFixedTransform::ToPcm(67107839), 32767);
  EXPECT_EQ(CookFixedTransform::ToPcm(67107840), 32767);
  EXPECT_EQ(CookFixedTransform::ToPcm(-67109888), -32768);
  EXPECT_EQ(CookFixedTransform::ToPcm(-67109889), -32768);
  EXPECT_EQ(CookFixedTransform::ToPcm(INT32_MAX), 32767);
  EXPECT_EQ(CookFixedTransform::ToPcm(INT32_MIN), -32768);
  EXPECT_EQ(CookFixedTransform::ToPcm(1023), 0);
  EXPECT_EQ(CookFixedTransform::ToPcm(1024), 1);
  EXPECT_EQ(CookFixedTransform::ToPcm(-1025), -1);
  // The 32-bit form is the 64-bit rounding shift saturated, for any value.
  std::mt19937 random(7);
  for (int i = 0; i < 100000; ++i) {
    const int32_t v = static_cast<int32_t>(random());
    const int64_t r = (int64_t{v} + 1024) >> 11;
    ASSERT_EQ(CookFixedTransform::ToPcm(v), r > 32767 ? 32767 : (r < -32768 ? -32768 : r)) << v;
  }
}

TEST(CookFixedTransformTest, ExponentScaling) {
  // v * 2^(a-1) * t/32768: t = 32768 is a plain power of two.
  EXPECT_EQ(CookFixedTransform::ScaleByExponent(1000, 32768, 1), 1000);
  EXPECT_EQ(CookFixedTransform::ScaleByExponent(1000, 32768, 3), 4000);
  EXPECT_EQ(CookFixedTransform::ScaleByExponent(-1000, 32768, 0), -500);
  EXPECT_EQ(CookFixedTransform::ScaleByExponent(1000, 32768, -2), 125);
  // 2^(64/128) = sqrt 2, rounded: 1000 * 46341 / 32768.
  EXPECT_EQ(CookFixedTransform::ScaleByExponent(1000000, 46341, 1), 1414215);
  EXPECT_EQ(CookFixedTransform::ScaleByExponent(-1000000, 46341, 1), -1414215);
  // One rounding shift of the whole product is the sum of v's two 16-bit
  // halves' products (each exponent, any value, wrapping).
  std::mt19937 random(11);
  for (int a = -15; a <= 15; ++a) {
    for (int i = 0; i < 20000; ++i) {
      const int32_t v = static_cast<int32_t>(random());
      const uint32_t t = random() & 0xFFFFu;
      const int64_t high = int64_t{v >> 16} * t;
      const int64_t low = int64_t{static_cast<uint32_t>(v) & 0xFFFFu} * t;
      const int64_t split =
          a >= 0 ? ((low + (int64_t{1} << (15 - a))) >> (16 - a)) + high * (int64_t{1} << a)
                 : (high + (low >> 16) + (int64_t{1} << (-a - 1))) >> -a;
      ASSERT_EQ(CookFixedTransform::ScaleByExponent(v, t, a),
                static_cast<int32_t>(static_cast<uint32_t>(split)))
          << v << " " << t << " " << a;
    }
  }
}
