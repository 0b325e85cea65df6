// The tone filter and its biquad cascade: lengths, responses against a
// double-precision reference, block continuity, class changes, and the
// 32-bit wrap of a section's arithmetic.

#include "audio/dsp/ToneFilter.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "DspReference.h"

namespace {

std::unique_ptr<ToneFilter> MakeFilter(int length, int rateClass) {
  int code = -1;
  std::unique_ptr<ToneFilter> f = ToneFilter::Create(length, code);
  EXPECT_EQ(code, 0);
  if (f != nullptr) {
    EXPECT_EQ(f->SetRate(rateClass), 0);
  }
  return f;
}

}  // namespace

TEST(ToneFilter, CreateTakesMultiplesOfFourUpTo16380) {
  const struct {
    int length;
    int code;
  } cases[] = {{4, 0}, {8, 0}, {8192, 0},  {16380, 0}, {0, 2},
               {2, 2}, {6, 2}, {16381, 2}, {16384, 2}, {-4, 2}};
  for (const auto& c : cases) {
    int code = -1;
    std::unique_ptr<ToneFilter> f = ToneFilter::Create(c.length, code);
    EXPECT_EQ(code, c.code) << c.length;
    EXPECT_EQ(f != nullptr, c.code == 0) << c.length;
    if (f != nullptr) {
      EXPECT_EQ(f->RateIndex(), 5);
      EXPECT_EQ(f->MaxLength(), c.length);
    }
  }
}

TEST(ToneFilter, CoefficientsPackLowHalfFirst) {
  const BiquadSection s = BiquadSection::Pack(15522, -27702, 14122, 27980, -13562);
  EXPECT_EQ(s.words[0], 15522u << 16);
  EXPECT_EQ(s.words[1], 0x10000u * 14122u + static_cast<uint16_t>(-27702));
  EXPECT_EQ(s.words[2], 0x10000u * static_cast<uint16_t>(-13562) + 27980u);
  EXPECT_EQ(ToneFilter::Coefficients(5)[4].B1(), -27702);
  EXPECT_EQ(ToneFilter::Coefficients(0)[0].B2(), -7622);
  EXPECT_EQ(ToneFilter::Coefficients(6)[4].NegA2(), -13764);
  EXPECT_EQ(ToneFilter::Coefficients(7), nullptr);
}

// Impulse and step responses of every class, both channels, against the
// cascade computed in double precision. Each section truncates its output
// to whole samples, so the fixed-point result may differ by a few steps;
// 6 is the tolerance stated for the cascade of five sections.
TEST(ToneFilter, ImpulseAndStepFollowTheDoubleReference) {
  constexpr int kFrames = 2048;
  constexpr int kTolerance = 6;
  for (int rateClass = 0; rateClass < ToneFilter::kRateClasses; ++rateClass) {
    for (const bool step : {false, true}) {
      std::vector<double> x(kFrames, 0.0);
      for (int n = 0; n < kFrames; ++n) x[n] = step ? 12000.0 : (n == 0 ? 16000.0 : 0.0);
      const std::vector<double> want =
          DspReference::Filter(ToneFilter::Coefficients(rateClass), 5, x);
      std::vector<int16_t> pcm(2 * kFrames);
      for (int n = 0; n < kFrames; ++n) {
        pcm[2 * n] = static_cast<int16_t>(x[n]);
        pcm[2 * n + 1] = static_cast<int16_t>(-x[n]);
      }
      std::unique_ptr<ToneFilter> f = MakeFilter(2 * kFrames, rateClass);
      ASSERT_EQ(f->Run(pcm.data(), 2 * kFrames), 0);
      double worst = 0, peak = 0;
      for (int n = 0; n < kFrames; ++n) {
        worst = std::max(worst, std::abs(pcm[2 * n] - want[n]));
        worst = std::max(worst, std::abs(pcm[2 * n + 1] + want[n]));
        peak = std::max(peak, std::abs(want[n]));
      }
      EXPECT_LE(worst, kTolerance) << "class " << rateClass << (step ? " step" : " impulse");
      EXPECT_GT(peak, 1000) << "the response is not trivially small";
    }
  }
}

TEST(ToneFilter, RefusedBlocksAreLeftAsTheyWere) {
  std::unique_ptr<ToneFilter> f = MakeFilter(8192, 5);
  const std::vector<int16_t> noise = DspReference::Noise(8196);
  for (const int count : {0, 3, 6, 10, 8196, -4}) {
    std::vector<int16_t> pcm = noise;
    EXPECT_EQ(f->Run(pcm.data(), count), 2) << count;
    EXPECT_EQ(pcm, noise) << count;
  }
  // The refusals touched no state: the filter still starts from silence.
  std::vector<int16_t> pcm = noise;
  ASSERT_EQ(f->Run(pcm.data(), 8), 0);
  EXPECT_NE(pcm, noise);
  std::vector<int16_t> again = noise;
  std::unique_ptr<ToneFilter> fresh = MakeFilter(8192, 5);
  ASSERT_EQ(fresh->Run(again.data(), 8), 0);
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + 8, again.begin()));
}

TEST(ToneFilter, OneCallEqualsTwoHalvesAndSilenceStaysSilent) {
  const std::vector<int16_t> noise = DspReference::Noise(8192, 99);
  std::vector<int16_t> whole = noise, halves = noise;
  std::unique_ptr<ToneFilter> a = MakeFilter(8192, 6);
  std::unique_ptr<ToneFilter> b = MakeFilter(8192, 6);
  ASSERT_EQ(a->Run(whole.data(), 8192), 0);
  ASSERT_EQ(b->Run(halves.data(), 4096), 0);
  ASSERT_EQ(b->Run(halves.data() + 4096, 4096), 0);
  EXPECT_EQ(whole, halves);

  std::vector<int16_t> silence(8192, 0);
  std::unique_ptr<ToneFilter> c = MakeFilter(8192, 0);
  ASSERT_EQ(c->Run(silence.data(), 8192), 0);
  EXPECT_EQ(silence, std::vector<int16_t>(8192, 0));
}

TEST(ToneFilter, SetRateOutOfRangeKeepsClassAndStates) {
  std::unique_ptr<ToneFilter> f = MakeFilter(64, 3);
  std::vector<int16_t> noise = DspReference::Noise(64);
  ASSERT_EQ(f->Run(noise.data(), 64), 0);
  const std::vector<int32_t> before(f->Cascade().State(), f->Cascade().State() + 20);
  EXPECT_EQ(f->SetRate(7), 4);
  EXPECT_EQ(f->SetRate(-1), 4);
  EXPECT_EQ(f->RateIndex(), 3);
  EXPECT_EQ(std::vector<int32_t>(f->Cascade().State(), f->Cascade().State() + 20), before);
  // A valid class clears the states.
  EXPECT_EQ(f->SetRate(3), 0);
  EXPECT_EQ(std::vector<int32_t>(f->Cascade().State(), f->Cascade().State() + 20),
            std::vector<int32_t>(20, 0));
}

// A section whose accumulator leaves the 16-bit range wraps as a 32-bit
// register does, without saturation; the reference computes the same steps
// in 64 bits and reduces modulo 2^32 explicitly.
TEST(BiquadCascade, SectionArithmeticWrapsIn32Bits) {
  const BiquadSection hot[2] = {BiquadSection::Pack(32767, 32767, -32768, 32767, -32768),
                                BiquadSection::Pack(-32768, 20000, 32767, -32768, 32767)};
  int code = -1;
  std::unique_ptr<BiquadCascade> cascade = BiquadCascade::Create(2, 512, code);
  ASSERT_EQ(code, 0);
  cascade->SetCoefficients(hot);
  std::vector<int16_t> pcm(512);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<int16_t>((i / 2) % 3 == 0 ? 32767 : ((i & 1) ? -32768 : 1234));
  std::vector<int16_t> want = pcm;

  auto wrap = [](int64_t v) {
    const int64_t m = ((v % 4294967296LL) + 4294967296LL) % 4294967296LL;
    return m >= 2147483648LL ? m - 4294967296LL : m;
  };
  auto floorDiv = [](int64_t v, int64_t d) { return v >= 0 ? v / d : -((-v + d - 1) / d); };
  for (int s = 0; s < 2; ++s) {
    int64_t st[2][2] = {{0, 0}, {0, 0}};
    for (size_t i = 0; i < want.size(); ++i) {
      int64_t* state = st[i & 1];
      const int64_t x = want[i];
      const int64_t acc = wrap(state[0] + hot[s].B0() * x);
      const int64_t y32 = wrap(acc * 4);
      state[0] = wrap(state[1] + floorDiv(y32 * hot[s].NegA1(), 65536) + hot[s].B1() * x);
      state[1] = wrap(floorDiv(y32 * hot[s].NegA2(), 65536) + hot[s].B2() * x);
      want[i] = static_cast<int16_t>(floorDiv(y32, 65536));
    }
  }
  ASSERT_EQ(cascade->Process(pcm.data(), pcm.data(), 512), 0);
  EXPECT_EQ(pcm, want);
  // A block longer than the cascade was made for is refused untouched.
  std::vector<int16_t> big(514, 7);
  EXPECT_EQ(cascade->Process(big.data(), big.data(), 514), 1);
  EXPECT_EQ(big, std::vector<int16_t>(514, 7));
}
