// The computed tables of the fixed-point WMA path at the values the format
// fixes (ends of ranges, known entries).

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/codecs/WmaFixedTables.h"

TEST(WmaFixedTablesTest, ExponentGainAndPowerTables) {
  std::vector<int32_t> e(WmaFixedTables::kExponentCount);
  WmaFixedTables::ExponentTable(e.data());
  EXPECT_EQ(e.front(), 12);                                                     // index -61
  EXPECT_EQ(e.back(), 1165413194);                                              // index 67
  EXPECT_EQ(e[static_cast<size_t>(-1 - WmaFixedTables::kExponentMin)], 65536);  // 10^0

  std::vector<int64_t> g(WmaFixedTables::kGainCount);
  WmaFixedTables::GainTable(g.data());
  EXPECT_EQ(g[20], 65536);   // 0 dB
  EXPECT_EQ(g[40], 655360);  // 20 dB
  EXPECT_EQ(g[0], 6554);     // -20 dB

  std::vector<uint64_t> p(256);
  WmaFixedTables::LspPowerTable(p.data());
  EXPECT_EQ(p[126], uint64_t{1} << 32);
  EXPECT_EQ(p[128], 0xB504F300u);
  EXPECT_EQ(p[255], 0u);
}

TEST(WmaFixedTablesTest, NoiseWindowAndLspTables) {
  std::vector<int32_t> noise(WmaFixedTables::kNoiseSize);
  WmaFixedTables::NoiseTable(false, noise.data());
  const int32_t first[5] = {5, -1490, 3116, 2887, -20802};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(noise[static_cast<size_t>(i)], first[i]) << i;
  std::vector<int32_t> doubled(WmaFixedTables::kNoiseSize);
  WmaFixedTables::NoiseTable(true, doubled.data());
  EXPECT_EQ(doubled[1], -2980);

  // The sine window's halves are power-complementary, so the overlap-add
  // reconstructs: w[j]^2 + w[n-1-j]^2 = 1 to the rounding of 16.16.
  for (int n : {128, 256, 512, 1024, 2048}) {
    std::vector<int32_t> w(static_cast<size_t>(n));
    WmaFixedTables::Window(n, w.data());
    EXPECT_GT(w.front(), w.back());  // stored falling
    for (int j = 0; j < n; ++j) {
      const double a = w[static_cast<size_t>(j)] / 65536.0;
      const double b = w[static_cast<size_t>(n - 1 - j)] / 65536.0;
      ASSERT_NEAR(a * a + b * b, 1.0, 4e-5) << n << " " << j;
    }
  }

  std::vector<int32_t> book(160);
  WmaFixedTables::LspCodebook(book.data());
  // Row 5, entry 10: the single-precision value of -1.40037388, in Q29.
  EXPECT_EQ(book[5 * 16 + 10], std::lround(static_cast<double>(-1.40037388f) * 536870912.0));
  std::vector<int32_t> m1(128), m2(128);
  WmaFixedTables::LspInterpolation(m1.data(), m2.data());
  // The line of the last segment ends at 1.0 (t = 2).
  EXPECT_EQ(m1[127] + 2 * m2[127], 65536);
}
