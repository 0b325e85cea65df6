// The multiband equaliser and compressor: lengths, presets, classes, block
// continuity, and the gain of a quiet sine through every preset against
// what the band filters and the makeup gains imply.

#include "audio/dsp/MultibandEqualizer.h"

#include <gtest/gtest.h>

#include "DspReference.h"

namespace {

std::unique_ptr<MultibandEqualizer> MakeEq(int length, int rateClass, int preset) {
  int code = -1;
  std::unique_ptr<MultibandEqualizer> eq = MultibandEqualizer::Create(length, code);
  EXPECT_EQ(code, 0);
  if (eq != nullptr) {
    EXPECT_EQ(eq->SetRate(rateClass), 0);
    EXPECT_EQ(eq->SetPreset(preset), 0);
  }
  return eq;
}

// The Q8 gain table interpolated at a gain value g (level units), as a factor.
double GainOf(int g) {
  const int u = g + 16384;
  const int i = u >> 10, f = u & 1023;
  const int16_t* t = BandDynamics::kGain;
  return (t[i] + ((f * (t[i + 1] - t[i])) >> 10)) / 256.0;
}

}  // namespace

TEST(MultibandEqualizer, CreateRefusesBadLengths) {
  for (const int length : {0, 2, 6, 16381, 16384, -8}) {
    int code = -1;
    EXPECT_EQ(MultibandEqualizer::Create(length, code), nullptr) << length;
    EXPECT_EQ(code, 2) << length;
  }
  std::unique_ptr<MultibandEqualizer> eq = MakeEq(16380, 5, 0);
  ASSERT_NE(eq, nullptr);
  EXPECT_EQ(eq->MaxFrames(), 8190);
  EXPECT_EQ(eq->PresetInUse(), 0);
  EXPECT_EQ(eq->RateIndex(), 5);
  EXPECT_EQ(eq->ActiveBands(), 3);
}

TEST(MultibandEqualizer, RefusedBlocksAreLeftAsTheyWere) {
  std::unique_ptr<MultibandEqualizer> eq = MakeEq(8192, 5, 2);
  const std::vector<int16_t> noise = DspReference::Noise(8200);
  for (const int count : {0, 2, 6, 8190, 8196, 8200, -4}) {
    std::vector<int16_t> pcm = noise;
    EXPECT_EQ(eq->Process(pcm.data(), count), 2) << count;
    EXPECT_EQ(pcm, noise) << count;
  }
  std::vector<int16_t> pcm = noise;
  EXPECT_EQ(eq->Process(pcm.data(), 8), 0);
  EXPECT_NE(pcm, noise);
  EXPECT_TRUE(std::equal(pcm.begin() + 8, pcm.end(), noise.begin() + 8));
}

// The presets as the stages hold them (threshold and makeup of each band
// and of the limiter, level units).
TEST(MultibandEqualizer, PresetsSetEveryBandAndTheLimiter) {
  const int table[6][8] = {
      {0, 0, 0, 0, 0, 0, -2902, 2830},
      {0, -1814, -2539, 290, -5079, 2830, -3628, 3555},
      {-2902, 653, -2539, 290, -3991, 1741, -3991, 3918},
      {-2902, 653, -2539, 290, -3628, 1378, -3991, 3918},
      {-2902, 653, -3265, 1015, -3628, 1378, -3628, 3555},
      {-2539, 290, 0, -1451, -2539, 290, -4354, 4281},
  };
  const int releases[6][4] = {{7, 11, 29, 9}, {7, 59, 59, 9}, {7, 11, 29, 9},
                              {7, 11, 29, 9}, {7, 11, 29, 9}, {7, 11, 7, 9}};
  std::unique_ptr<MultibandEqualizer> eq = MakeEq(64, 5, 0);
  for (int p = 0; p < 6; ++p) {
    ASSERT_EQ(eq->SetPreset(p), 0);
    EXPECT_EQ(eq->PresetInUse(), p);
    for (int i = 0; i < 4; ++i) {
      const BandDynamics& d = eq->Dynamics(i);
      EXPECT_EQ(d.Threshold(), table[p][2 * i]) << p << "/" << i;
      EXPECT_EQ(d.Makeup(), table[p][2 * i + 1]) << p << "/" << i;
      EXPECT_EQ(d.Release(), releases[p][i]) << p << "/" << i;
      EXPECT_EQ(d.Attack(), i < 3 ? 23895 : 2906);
      EXPECT_EQ(d.SlopeBelow(), -1);
      EXPECT_EQ(d.SlopeAbove(), -1024);
    }
  }
  // Out of range: refused, the preset in use stays.
  ASSERT_EQ(eq->SetPreset(3), 0);
  for (const int bad : {6, 7, -1}) {
    EXPECT_EQ(eq->SetPreset(bad), 4);
    EXPECT_EQ(eq->PresetInUse(), 3);
    EXPECT_EQ(eq->Dynamics(2).Makeup(), 1378);
  }
  EXPECT_EQ(eq->SetRate(7), 5);
  EXPECT_EQ(eq->RateIndex(), 5);
}

TEST(MultibandEqualizer, TwoBandsAtTheLowestClasses) {
  for (int rateClass = 0; rateClass < 7; ++rateClass) {
    std::unique_ptr<MultibandEqualizer> eq = MakeEq(256, rateClass, 1);
    std::vector<int16_t> pcm = DspReference::Noise(256);
    ASSERT_EQ(eq->Process(pcm.data(), 256), 0);
    const bool three = rateClass >= 2;
    EXPECT_EQ(eq->ActiveBands(), three ? 3 : 2);
    const int32_t* s = eq->BandState(2);
    EXPECT_EQ(s[0] != 0 || s[1] != 0 || s[2] != 0, three) << rateClass;
    // The third band record is not used with two bands.
    EXPECT_EQ(eq->Dynamics(2).Makeup(), three ? 2830 : 0) << rateClass;
  }
}

TEST(MultibandEqualizer, OneCallEqualsTwoHalvesAndSilenceStaysSilent) {
  const std::vector<int16_t> noise = DspReference::Noise(8192, 7);
  std::vector<int16_t> whole = noise, halves = noise;
  std::unique_ptr<MultibandEqualizer> a = MakeEq(8192, 6, 4);
  std::unique_ptr<MultibandEqualizer> b = MakeEq(8192, 6, 4);
  ASSERT_EQ(a->Process(whole.data(), 8192), 0);
  ASSERT_EQ(b->Process(halves.data(), 4096), 0);
  ASSERT_EQ(b->Process(halves.data() + 4096, 4096), 0);
  EXPECT_EQ(whole, halves);

  for (int p = 0; p < 6; ++p) {
    std::unique_ptr<MultibandEqualizer> eq = MakeEq(8192, 5, p);
    std::vector<int16_t> silence(8192, 0);
    ASSERT_EQ(eq->Process(silence.data(), 8192), 0);
    EXPECT_EQ(silence, std::vector<int16_t>(8192, 0)) << p;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(eq->Dynamics(i).Envelope(), 0);
  }
}

// A quiet sine (-30 dBFS, below every threshold) has, through each preset,
// the gain of the band filters' sum weighted by each band's makeup gain,
// times the limiter's makeup gain. Tolerance 0.5 dB.
TEST(MultibandEqualizer, QuietSineGainFollowsTheCoefficientSet) {
  const struct {
    int rateClass;
    double rate;
  } rates[] = {{5, 44100}, {2, 16000}, {0, 8000}};
  const double frequencies[] = {80, 400, 1000, 3000, 6000, 12000};
  for (const auto& r : rates) {
    for (int p = 0; p < 6; ++p) {
      for (const double f : frequencies) {
        if (f > r.rate * 0.4) continue;
        const MultibandEqualizer::Preset& preset = MultibandEqualizer::kPresetTable[p];
        const BiquadSection* set = MultibandEqualizer::BandCoefficients(r.rateClass);
        std::complex<double> h = 0;
        for (int b = 0; b < MultibandEqualizer::ActiveBandsOf(r.rateClass); ++b)
          h += DspReference::Response(set[b], f, r.rate) * GainOf(preset.band[b].makeup);
        const double wantDb = DspReference::Db(std::abs(h) * GainOf(preset.limiter.makeup));

        const int frames = 4096;
        std::unique_ptr<MultibandEqualizer> eq = MakeEq(2 * frames, r.rateClass, p);
        std::vector<int16_t> in = DspReference::StereoSine(f, r.rate, 1036, 3 * frames);
        std::vector<int16_t> out = in;
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(eq->Process(out.data() + 2 * frames * k, 2 * frames), 0);
        const double gotDb = DspReference::Db(DspReference::LeftRms(out, 2 * frames) /
                                              DspReference::LeftRms(in, 2 * frames));
        EXPECT_NEAR(gotDb, wantDb, 0.5)
            << "class " << r.rateClass << " preset " << p << " at " << f << " Hz";
      }
    }
  }
}

// Full-scale input: the bands hold their levels, and the output limiter
// turns its gain down from its makeup so that the result stays at about its
// threshold plus makeup, just under full scale (-0.2 dB).
TEST(MultibandEqualizer, FullScaleIsLimited) {
  std::unique_ptr<MultibandEqualizer> eq = MakeEq(8192, 5, 4);
  const double quietGain = eq->Dynamics(3).CurrentGain();
  std::vector<int16_t> square(8192);
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 40) % 2 ? 32767 : -32768;
  std::vector<int16_t> out;
  for (int block = 0; block < 30; ++block) {
    out = square;
    ASSERT_EQ(eq->Process(out.data(), 8192), 0);
  }
  const double peakDb = DspReference::Db(DspReference::LeftRms(out, 0) / 32767);
  EXPECT_NEAR(peakDb, -0.2, 1.0);
  EXPECT_LT(eq->Dynamics(3).CurrentGain(), quietGain * 0.8);
}
