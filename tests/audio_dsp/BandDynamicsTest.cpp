// The gain and peak-limiter stage: parameter ranges, lengths, the output
// limiter's gain at low and at full level, the compressor holding a band at
// its threshold, and saturation at full scale.

#include "audio/dsp/BandDynamics.h"

#include <gtest/gtest.h>

#include "DspReference.h"

namespace {

// The output limiter as preset 0 sets it.
BandDynamics Limiter() {
  BandDynamics d;
  EXPECT_EQ(d.Init(8192), 0);
  EXPECT_TRUE(d.SetSlopeBelow(1024));
  EXPECT_TRUE(d.SetSlopeAbove(0));
  EXPECT_TRUE(d.SetRelease(9));
  EXPECT_TRUE(d.SetMakeup(2830));
  EXPECT_TRUE(d.SetThreshold(-2902));
  return d;
}

}  // namespace

TEST(BandDynamics, SettersKeepTheirRanges) {
  BandDynamics d;
  EXPECT_EQ(d.Init(6), 2);
  EXPECT_EQ(d.Init(16384), 2);
  ASSERT_EQ(d.Init(16380), 0);
  EXPECT_EQ(d.Attack(), 2906);
  EXPECT_EQ(d.Release(), 10);
  EXPECT_EQ(d.Threshold(), -4354);

  EXPECT_FALSE(d.SetAttack(0));
  EXPECT_FALSE(d.SetRelease(0));
  EXPECT_FALSE(d.SetMakeup(16328));
  EXPECT_FALSE(d.SetMakeup(-16329));
  EXPECT_FALSE(d.SetThreshold(1));
  EXPECT_FALSE(d.SetSlopeBelow(-1));
  EXPECT_FALSE(d.SetSlopeBelow(2082));  // 31,743 - 31p would not fit 16 bits
  EXPECT_FALSE(d.SetSlopeAbove(-1));
  EXPECT_EQ(d.Attack(), 2906);
  EXPECT_EQ(d.Release(), 10);
  EXPECT_EQ(d.Makeup(), 0);
  EXPECT_EQ(d.Threshold(), -4354);
  EXPECT_EQ(d.SlopeBelow(), 0);

  EXPECT_TRUE(d.SetMakeup(-16328));
  EXPECT_TRUE(d.SetSlopeBelow(1024));
  EXPECT_EQ(d.SlopeBelow(), -1);
  EXPECT_TRUE(d.SetSlopeBelow(0));
  EXPECT_EQ(d.SlopeBelow(), 31743);
  EXPECT_TRUE(d.SetSlopeAbove(0));
  EXPECT_EQ(d.SlopeAbove(), -1024);
  EXPECT_TRUE(d.SetSlopeAbove(1024));
  EXPECT_EQ(d.SlopeAbove(), 0);

  std::vector<int16_t> pcm(8, 100);
  EXPECT_EQ(d.Process(pcm.data(), pcm.data(), 1), 2);
  EXPECT_EQ(d.Process(pcm.data(), pcm.data(), 16384), 2);
  EXPECT_EQ(pcm, std::vector<int16_t>(8, 100));
}

TEST(BandDynamics, LimiterGainAtLowAndFullLevel) {
  BandDynamics d = Limiter();
  // Quiet: the makeup (2,830 level units, about 7.8 dB) plus a little.
  EXPECT_EQ(d.CurrentGain(), 637);
  std::vector<int16_t> quiet = DspReference::StereoSine(1000, 44100, 300, 4096);
  std::vector<int16_t> out(quiet.size());
  ASSERT_EQ(d.Process(quiet.data(), out.data(), 8192), 0);
  EXPECT_NEAR(DspReference::LeftRms(out, 2048) / DspReference::LeftRms(quiet, 2048), 637 / 256.0,
              0.05);
  // Sustained full scale: the envelope rises towards 32,767 and the gain
  // falls to 251/256.
  std::vector<int16_t> loud(8192);
  for (size_t i = 0; i < loud.size(); ++i) loud[i] = (i / 2) % 2 ? 32767 : -32768;
  for (int block = 0; block < 40; ++block) ASSERT_EQ(d.Process(loud.data(), out.data(), 8192), 0);
  EXPECT_GE(d.Envelope(), 32700);
  EXPECT_EQ(d.CurrentGain(), 251);
  EXPECT_EQ(out[8191], (251 * 32767) >> 8);
  EXPECT_EQ(out[8189], (251 * -32768) >> 8);
}

// Above its threshold a band falls one for one with its level: a sine at
// any level above -8 dBFS comes out at about -8 dBFS; below, it passes.
TEST(BandDynamics, CompressorHoldsTheLevelAtTheThreshold) {
  const struct {
    double inDb;
    double outDb;
  } cases[] = {{-20, -20}, {-10, -10}, {-6, -8}, {-3, -8}, {-0.2, -8}};
  for (const auto& c : cases) {
    BandDynamics d;
    ASSERT_EQ(d.Init(8192), 0);
    d.SetAttack(23895);
    d.SetRelease(7);
    d.SetThreshold(-2902);  // -8 dB
    d.SetMakeup(0);
    d.SetSlopeBelow(1024);
    d.SetSlopeAbove(0);
    const double amplitude = 32767 * std::pow(10, c.inDb / 20);
    std::vector<int16_t> in = DspReference::StereoSine(997, 44100, amplitude, 4096);
    std::vector<int16_t> out(in.size());
    for (int block = 0; block < 4; ++block) ASSERT_EQ(d.Process(in.data(), out.data(), 8192), 0);
    const double outDb = DspReference::Db(DspReference::LeftRms(out, 0) * std::sqrt(2) / 32767);
    EXPECT_NEAR(outDb, c.outDb, 0.4) << c.inDb << " dB in";
  }
}

TEST(BandDynamics, FullScaleSaturatesAndSilenceStaysSilent) {
  BandDynamics d;
  ASSERT_EQ(d.Init(8), 0);
  ASSERT_TRUE(d.SetMakeup(16327));  // g at its top: the capped gain 32,767 (Q8)
  ASSERT_TRUE(d.SetThreshold(0));
  ASSERT_TRUE(d.SetSlopeBelow(1024));
  std::vector<int16_t> silence(8, 0), out(8, 1);
  ASSERT_EQ(d.Process(silence.data(), out.data(), 8), 0);
  EXPECT_EQ(out, silence);
  EXPECT_EQ(d.Envelope(), 0);
  EXPECT_EQ(d.CurrentGain(), 32767);

  // The first group's peak is 0, so the envelope stays 0 for it.
  const std::vector<int16_t> in = {0, 0, 100, -100, 32767, -32768, 1, -1};
  ASSERT_EQ(d.Process(in.data(), out.data(), 8), 0);
  EXPECT_EQ(out[2], (32767 * 100) >> 8);
  EXPECT_EQ(out[3], (32767 * -100) >> 8);
  EXPECT_EQ(out[4], 32767);
  EXPECT_EQ(out[5], -32768);
}
