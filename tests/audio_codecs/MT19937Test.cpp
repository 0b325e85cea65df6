/*
 * Checks the MT19937 generator against fixed outputs: the first ten values for seed 1, the
 * 10,000th value for seed 5489, and that reseeding restarts the sequence.
 */
#include "audio/codecs/MT19937.h"

#include <gtest/gtest.h>

TEST(MT19937Test, FirstOutputsForSeedOne) {
  // The noise filler's generator: seed 1 as the decoder seeds it.
  MT19937 g(1);
  const uint32_t expected[] = {1791095845u, 4282876139u, 3093770124u, 4005303368u, 491263u,
                               550290313u,  1298508491u, 4290846341u, 630311759u,  1013994432u};
  for (uint32_t e : expected) EXPECT_EQ(g.Next(), e);
}

TEST(MT19937Test, TenThousandthOutputOfTheReferenceSeed) {
  MT19937 g(5489u);
  uint32_t v = 0;
  for (int i = 0; i < 10000; ++i) v = g.Next();
  EXPECT_EQ(v, 4123659995u);
}

TEST(MT19937Test, ReseedingRestarts) {
  MT19937 g(1);
  // 700 calls go past the 624-word state, so the state has been regenerated before Seed must reset
  // it.
  for (int i = 0; i < 700; ++i) g.Next();
  g.Seed(1);
  EXPECT_EQ(g.Next(), 1791095845u);
}
